/*
 * Checks the calculations behind the moving visuals and the hotkey chips without drawing anything.
 * The wave and the orb each keep a clock and their last frame: a call to frame turns the date and
 * the levels into a time step, moves the envelope by it and advances the animation time at a speed
 * that depends on the envelope. Since every new frame builds on the state before it, the order of
 * calls within a test matters. The expected values come from the same exponential step, computed
 * here by risen.
 */
#include "hud/HotkeyChips.h"
#include "hud/VisualMotion.h"
#include "hud/WaveformSmoother.h"

#include <QtTest>

#include <cmath>

namespace {

// False when either value is not a number, so a NaN in a result fails the test.
bool near(float a, float b, float tolerance = 1e-6f)
{
    return std::abs(a - b) <= tolerance;
}

// The envelope's step from 0 towards a target of 1 over a time step, rising.
float risen(float step, float tau)
{
    // For a step of 1/60 s and a tau of 0.035 s this is about 0.38. From a start e the envelope
    // climbs by (1 - e) times this share.
    return 1 - std::exp(-step / tau);
}

}  // namespace

class TestVisualMotion : public QObject {
    Q_OBJECT

private slots:
    void currentLevel_data()
    {
        QTest::addColumn<QList<float>>("levels");
        QTest::addColumn<float>("level");
        QTest::newRow("empty") << QList<float>{} << 0.0f;
        QTest::newRow("the newest") << QList<float>{0.9f, 0.4f} << 0.4f;
        // A broken newest level counts as silence; the older 0.9 is not used in its place.
        QTest::newRow("not a number") << QList<float>{0.9f, float(qQNaN())} << 0.0f;
        QTest::newRow("clamped") << QList<float>{1.5f} << 1.0f;
    }
    void currentLevel()
    {
        QFETCH(QList<float>, levels);
        QFETCH(float, level);
        QCOMPARE(::currentLevel(levels), level);
    }

    void timeSteps_data()
    {
        QTest::addColumn<bool>("orb");
        QTest::newRow("wave") << false;
        QTest::newRow("orb") << true;
    }
    // The first frame steps by 1/60 s, the same frame asked again is the cached one, a new
    // level at the same date steps by 1/30 s, a long gap by 0.05 s.
    void timeSteps()
    {
        QFETCH(bool, orb);
        SiriWaveMotion wave;
        OrbMotion ball;
        // Asking for the time is what advances the motion, so each call with a new date or level
        // changes the state.
        const auto time = [&](double date, const QList<float>& levels) {
            return orb ? ball.frame(date, levels, false).time : wave.frame(date, levels, false).time;
        };
        const auto envelope = [&] { return orb ? ball.clock.envelope : wave.clock.envelope; };

        const QList<float> loud{0.5f};
        // A level of 0.5 already drives the envelope towards its full target of 1. It reaches
        // about 0.38, so the speed is 0.02 + 1.8 * 0.38, about 0.70.
        const float first = time(5.0, loud);
        QVERIFY(near(envelope(), risen(1.0f / 60, 0.035f)));
        QVERIFY(near(first, (1.0f / 60) * (0.02f + 1.8f * envelope())));

        const float envelopeBefore = envelope();
        // Painting the same frame twice must not speed up the animation, so neither the time nor
        // the envelope may move.
        QCOMPARE(time(5.0, loud), first);
        QCOMPARE(envelope(), envelopeBefore);

        time(5.0, {0.6f});
        QVERIFY(near(envelope(), envelopeBefore + (1 - envelopeBefore) * risen(1.0f / 30, 0.035f)));

        const float e = envelope();
        // Same date and levels as the last call, so this reads the cached time without a step.
        const float before = time(5.0, {0.6f});
        // A whole second has passed, but the step is held at 0.05 s, which keeps the picture from
        // jumping after a pause.
        const float after = time(6.0, {0.6f});
        const float e2 = e + (1 - e) * risen(0.05f, 0.035f);
        QVERIFY(near(envelope(), e2));
        // The wider tolerance allows for the rounding of a difference between two accumulated
        // floats.
        QVERIFY(near(after - before, 0.05f * (0.02f + 1.8f * e2), 1e-5f));
    }

    void emptyLevelsSettleAtTheSlowestMotion()
    {
        SiriWaveMotion wave;
        const SiriWaveFrame frame = wave.frame(1.0, {}, false);
        QCOMPARE(wave.clock.envelope, 0.0f);
        // Even in silence the time creeps on at the base speed of 0.02.
        QVERIFY(near(frame.time, (1.0f / 60) * 0.02f));
        QCOMPARE(frame.lowLevel, 0.0f);
    }

    void reduceMotionFreezesTimeButTheLevelsFollowSlowly()
    {
        SiriWaveMotion wave;
        OrbMotion orb;
        for (int i = 0; i < 10; ++i) {
            // The date and the level change on each pass, so no call is answered from the cache.
            const QList<float> levels{i % 2 ? 0.5f : 0.6f};
            wave.frame(1.0 + i / 30.0, levels, true);
            orb.frame(1.0 + i / 30.0, levels, true);
        }
        QCOMPARE(wave.cached.time, 0.0f);
        QCOMPARE(orb.cached.time, 0.0f);
        QCOMPARE(orb.cached.rot, 0.0f);
        QVERIFY(wave.cached.lowLevel > 0 && wave.clock.envelope > 0 && orb.clock.envelope > 0);
        // The slower constants: after the same frames at full motion the bands are higher.
        SiriWaveMotion moving;
        for (int i = 0; i < 10; ++i) {
            moving.frame(1.0 + i / 30.0, {i % 2 ? 0.5f : 0.6f}, false);
        }
        // Both waves got the same dates and levels, so the difference comes from the reduced
        // motion flag alone.
        QVERIFY(moving.cached.lowLevel > wave.cached.lowLevel);
        QVERIFY(moving.cached.time > 0);
    }

    void bandsRiseAtTheirOwnPace()
    {
        // The arguments are the previous bands, the target, the step in seconds and the reduced
        // motion flag. From zero, 0.02 s lifts low to about 0.39, mid to 0.22 and high to 0.13.
        const SiriBandLevels bands = SiriBandLevels::smoothed({}, 1, 0.02f, false);
        QVERIFY(near(bands.low, risen(0.02f, 0.04f)));
        QVERIFY(near(bands.mid, risen(0.02f, 0.08f)));
        QVERIFY(near(bands.high, risen(0.02f, 0.14f)));
        // Falling under reduced motion uses much longer constants: low drops from 1 to about 0.95
        // and high to 0.98.
        const SiriBandLevels fallen = SiriBandLevels::smoothed({1, 1, 1}, 0, 0.02f, true);
        QVERIFY(near(fallen.low, 1 - risen(0.02f, 0.42f)));
        QVERIFY(near(fallen.high, 1 - risen(0.02f, 1.26f)));
        // A step of zero leaves the bands as they were, whatever the target.
        QCOMPARE(SiriBandLevels::smoothed({0.3f, 0.2f, 0.1f}, 1, 0, false), (SiriBandLevels{0.3f, 0.2f, 0.1f}));
        // Steps beyond 0.05 s count as 0.05 s; targets beyond 1 as 1.
        QCOMPARE(SiriBandLevels::smoothed({}, 4, 2.0f, false), SiriBandLevels::smoothed({}, 1, 0.05f, false));
    }

    void orbTurnsWithTime()
    {
        OrbMotion orb;
        for (int i = 0; i < 5; ++i) {
            orb.frame(1.0 + i / 60.0, {0.5f}, false);
        }
        QVERIFY(orb.cached.time > 0);
        QCOMPARE(orb.cached.rot, orb.cached.time);
    }

    void orbHover_data()
    {
        QTest::addColumn<float>("envelope");
        QTest::addColumn<float>("hover");
        QTest::addColumn<float>("intensity");
        QTest::newRow("rest") << 0.0f << 0.0f << 0.0f;
        QTest::newRow("full") << 1.0f << 1.0f << 0.14f;
        // Neither value is proportional to the envelope: a quarter gives 0.35 of the full hover
        // and 0.8 of the full intensity.
        QTest::newRow("a quarter") << 0.25f << 0.35f << 0.112f;
        QTest::newRow("beyond full") << 3.0f << 1.0f << 0.14f;
        QTest::newRow("not a number") << float(qQNaN()) << 0.0f << 0.0f;
    }
    void orbHover()
    {
        QFETCH(float, envelope);
        QFETCH(float, hover);
        QFETCH(float, intensity);
        const OrbHover result = ::orbHover(envelope);
        QVERIFY2(near(result.hover, hover, 1e-6f), qPrintable(QString::number(result.hover)));
        QVERIFY2(near(result.hoverIntensity, intensity, 1e-6f), qPrintable(QString::number(result.hoverIntensity)));
        // The product is the bound to keep. At full envelope it is exactly 0.14, hence the margin
        // for rounding.
        QVERIFY(result.hover * result.hoverIntensity <= 0.14f + 1e-6f);
    }

    void hotkeyChips_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("chips");
        // QtTest stores a plain literal as a QString, which matches the type of the column.
        QTest::newRow("two modifiers and a key") << "Ctrl+Alt+Space" << QStringList{"Ctrl", "Alt", "Space"};
        QTest::newRow("three") << "Super+Shift+K" << QStringList{"Super", "Shift", "K"};
        QTest::newRow("no modifiers: one chip") << "esc" << QStringList{"esc"};
        QTest::newRow("modifiers come first") << "F5+Alt" << QStringList{"Alt", "F5"};
        QTest::newRow("the rest is trimmed") << "Alt+ Space\n" << QStringList{"Alt", "Space"};
        QTest::newRow("only modifiers") << "Ctrl+Alt" << QStringList{"Ctrl", "Alt"};
        // Splitting at each plus would lose the key itself.
        QTest::newRow("a plus key stays whole") << "Ctrl++" << QStringList{"Ctrl", "+"};
        // A modifier has to match a whole name; matching only its beginning would cut this key
        // into Alt and ar.
        QTest::newRow("a name inside a key is no modifier") << "Ctrl+Altar" << QStringList{"Ctrl", "Altar"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void hotkeyChips()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, chips);
        QCOMPARE(::hotkeyChips(text), chips);
    }

    void keycapsCountPerceivedCharacters()
    {
        QCOMPARE(perceivedLength(QStringLiteral("K")), 1);
        // An e and a combining accent are two code units but one character to the reader. The
        // emoji below also takes two, as a surrogate pair.
        QCOMPARE(perceivedLength(QStringLiteral("e\u0301")), 1);
        QCOMPARE(perceivedLength(QStringLiteral("😀")), 1);
        QCOMPARE(perceivedLength(QStringLiteral("esc")), 3);
    }
};

// Dates are passed in as numbers, so the tests need neither a window nor a running timer.
QTEST_GUILESS_MAIN(TestVisualMotion)
#include "test_visual_motion.moc"
