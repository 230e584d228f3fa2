/*
 * Checks with fixed inputs how a list of recent levels becomes 120 waveform values and then bars.
 * The first cases cover the functions that gate a level and pick out the new ones. The middle
 * cases drive step and push, whose samples, envelope and playhead carry over between calls, so
 * each of them builds a fresh smoother. The last cases check resampling, blur and bar layout on
 * hand-set values.
 */
#include "hud/WaveformSmoother.h"

#include <QtTest>

#include <cmath>

namespace {

QList<float> window(int first, int count)
{
    QList<float> values;
    for (int i = 0; i < count; ++i) {
        // One division per value gives the same float as a literal such as 0.04f, which the exact
        // comparison in newLevels needs; adding up 0.01f would drift.
        values.append(float(first + i) / 100.0f);
    }
    return values;
}

}  // namespace

class TestWaveformSmoother : public QObject {
    Q_OBJECT

private slots:
    void gate_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<float>("target");
        QTest::newRow("silence") << 0.0f << 0.0f;
        // 0.26 squared over 12 is about -45 dB, the bottom of the span; the top, -40 dB, is
        // reached near 0.3464.
        QTest::newRow("exactly the gate") << 0.26f << 0.0f;
        QTest::newRow("-40 dB and above") << 0.3465f << 1.0f;
        QTest::newRow("loud") << 0.5f << 1.0f;
        QTest::newRow("above full scale") << 3.0f << 1.0f;
        QTest::newRow("not a number") << float(qQNaN()) << 0.0f;
        // -42.5 dB: halfway up the span, past the knee: the square root of one half.
        QTest::newRow("halfway up") << float(std::sqrt(12 * std::pow(10.0, -42.5 / 20))) << float(std::sqrt(0.5));
    }
    void gate()
    {
        QFETCH(float, level);
        QFETCH(float, target);
        QVERIFY2(std::abs(siriGate(level) - target) < 1e-4f, qPrintable(QString::number(siriGate(level))));
    }

    // The level is squared and divided by 12 before the logarithm: 0.12 / 12 is 0.01, which is -40
    // dB. Zero has no logarithm and is given -120.
    void decibels()
    {
        QCOMPARE(levelToDecibels(0), -120.0f);
        QVERIFY(std::abs(levelToDecibels(std::sqrt(0.12f)) - -40.0f) < 1e-3f);
        QVERIFY(std::abs(levelToDecibels(1) - 20 * std::log10(1.0f / 12)) < 1e-4f);
    }

    void newLevels_data()
    {
        QTest::addColumn<QList<float>>("old");
        QTest::addColumn<QList<float>>("now");
        QTest::addColumn<QList<float>>("arrived");
        QTest::newRow("nothing yet") << QList<float>{} << QList<float>{} << QList<float>{};
        QTest::newRow("first window: its newest value") << QList<float>{} << window(0, 5) << QList<float>{0.04f};
        QTest::newRow("the window grew") << window(0, 3) << window(0, 5) << QList<float>{0.03f, 0.04f};
        QTest::newRow("a full window slid by 2") << window(0, 40) << window(2, 40) << QList<float>{0.40f, 0.41f};
        // Values 50 to 89 share nothing with 0 to 39, so the number of arrivals cannot be told and
        // just the last value counts.
        QTest::newRow("an unrelated window: its newest value")
            << window(0, 40) << window(50, 40) << QList<float>{0.89f};
        QTest::newRow("a window of equal values slid by one")
            << QList<float>(40, 0.5f) << QList<float>(40, 0.5f) << QList<float>{0.5f};
        QTest::newRow("a shorter window") << window(0, 5) << window(0, 3) << QList<float>{0.02f};
    }
    void newLevels()
    {
        QFETCH(QList<float>, old);
        QFETCH(QList<float>, now);
        QFETCH(QList<float>, arrived);
        QCOMPARE(newLevelsSince(old, now), arrived);
    }

    // One level becomes two samples. The head starts at 0 and aims at index 1, the newest; without
    // an earlier date the frame counts as 1/60 s, so it covers 1 - exp(-(1/60) / 0.016), about
    // 0.647.
    void firstFrameMovesThePlayheadTowardsTheNewSample()
    {
        WaveformSmoother smoother;
        smoother.step(10.0, {0.5f});
        QCOMPARE(smoother.samples, (std::vector<float>{0.9f, 0.9f}));
        QVERIFY2(std::abs(smoother.playhead - 0.647f) < 0.001f, qPrintable(QString::number(smoother.playhead)));
        QCOMPARE(smoother.lastSnapshot, QList<float>{0.5f});
    }

    void sameLevelsPushNothingAndTheHeadKeepsEasing()
    {
        WaveformSmoother smoother;
        smoother.step(10.0, {0.5f});
        const float head = smoother.playhead;
        smoother.step(10.0 + 1.0 / 60, {0.5f});
        QCOMPARE(smoother.samples.size(), std::size_t(2));
        QVERIFY(smoother.playhead > head && smoother.playhead < 1);
    }

    void theSameDateChangesNothing()
    {
        WaveformSmoother smoother;
        const std::vector<float> first = smoother.step(10.0, {0.5f});
        const float head = smoother.playhead;
        // The list has changed but no time has passed, so the new level must not be pushed yet.
        const std::vector<float> again = smoother.step(10.0, {0.5f, 0.7f});
        QCOMPARE(again, first);
        QCOMPARE(smoother.playhead, head);
        QCOMPARE(smoother.samples.size(), std::size_t(2));
    }

    // The 2 s gap counts as 0.05 s: the head covers about 0.956 of the remaining way, from 0.647
    // to about 0.984.
    void aLongPauseStepsByTheLargestStepOnly()
    {
        WaveformSmoother smoother;
        smoother.step(10.0, {0.5f});
        const float head = smoother.playhead;
        smoother.step(12.0, {0.5f});
        const float expected = head + (1 - head) * (1 - std::exp(-0.05f / 0.016f));
        QVERIFY(std::abs(smoother.playhead - expected) < 1e-6f);
    }

    // Dropping old samples shifts the indexes, so the head moves back by as many to stay on the
    // same sample.
    void theHistoryKeeps152SamplesAndTheHeadFollows()
    {
        WaveformSmoother smoother;
        smoother.playhead = 100;
        for (int i = 0; i < 80; ++i) {
            smoother.push(0.5f);
        }
        QCOMPARE(smoother.samples.size(), std::size_t(152));
        QCOMPARE(smoother.playhead, 92.0f);  // 160 pushed, 8 dropped
        // The history is full, so all 160 new samples push out old ones, and 92 - 160 would be
        // -68.
        for (int i = 0; i < 80; ++i) {
            smoother.push(0.5f);
        }
        QCOMPARE(smoother.playhead, 0.0f);  // not below 0
    }

    // The level 0.5 is gated to 1 first; a rise covers 90% of the gap, a fall 42%.
    void followerRisesFastAndFallsSlowly()
    {
        QCOMPARE(WaveformSmoother::follow(0, 0.5f), 0.9f);
        QVERIFY(std::abs(WaveformSmoother::follow(1, 0) - 0.58f) < 1e-6f);
    }

    void emptyLevelsStartAFlatLine()
    {
        WaveformSmoother smoother;
        for (int i = 0; i < 30; ++i) {
            smoother.step(10.0 + i / 60.0, window(40 + i, 10));
        }
        // Without this, the zero checks below would also pass on a smoother that never showed
        // anything.
        QVERIFY(*std::max_element(smoother.displayed.begin(), smoother.displayed.end()) > 0);
        smoother.step(11.0, {});
        QVERIFY(smoother.samples.empty());
        QCOMPARE(smoother.envelope, 0.0f);
        QCOMPARE(smoother.playhead, 0.0f);
        QCOMPARE(smoother.displayed, std::vector<float>(120, 0.0f));
        QVERIFY(smoother.lastSnapshot.isEmpty());
    }

    // Slot 119 reads at the head and each slot to its left one sample earlier, with 0 before the
    // first sample. A head of 1.5 lies midway between 0.2 and 0.3.
    void theNewestSampleIsAtTheRightEnd()
    {
        WaveformSmoother smoother;
        smoother.samples = {0.1f, 0.2f, 0.3f};
        smoother.playhead = 2;
        const auto values = smoother.resample();
        QCOMPARE(values[119], 0.3f);
        QCOMPARE(values[118], 0.2f);
        QCOMPARE(values[117], 0.1f);
        QCOMPARE(values[116], 0.0f);
        smoother.playhead = 1.5f;
        QVERIFY(std::abs(smoother.resample()[119] - 0.25f) < 1e-6f);
    }

    void theBlurKeepsItsWeightsAndRepeatsTheEnds()
    {
        std::array<float, 120> impulse{};
        impulse[60] = 1;
        const auto blurred = WaveformSmoother::gauss(impulse);
        const float expected[] = {0.025219f, 0.099418f, 0.226417f, 0.297891f, 0.226417f, 0.099418f, 0.025219f};
        for (int k = -3; k <= 3; ++k) {
            QVERIFY2(std::abs(blurred[60 + k] - expected[k + 3]) < 1e-5f, qPrintable(QString::number(k)));
        }
        std::array<float, 120> flat;
        flat.fill(0.5f);
        const auto still = WaveformSmoother::gauss(flat);
        // If slots past the ends counted as 0, the end values would drop to about 0.32.
        QVERIFY(std::abs(still[0] - 0.5f) < 1e-6f && std::abs(still[119] - 0.5f) < 1e-6f);
    }

    void barGeometry()
    {
        const auto layout = WaveformBarLayout::of(120, 496, 76);
        QVERIFY(layout);
        QCOMPARE(layout->barWidth, 1.5);
        // The last bar's width is set aside before dividing by the 119 steps: (496 - 1.5) / 119.
        QVERIFY(std::abs(layout->step - 4.155) < 0.001);
        const auto bar = layout->bar(10, 1.0f, 76);
        QCOMPARE(bar.height, 75.0);
        QCOMPARE(bar.y, 0.5);
        QCOMPARE(layout->bar(0, float(qQNaN()), 76).height, 2.0);
        QCOMPARE(layout->alpha(60), 0.92);
        QVERIFY(std::abs(layout->alpha(0) - 0.28) < 1e-9);
        // A single bar leaves no steps to divide by, and 120 bars cannot fit a width of 1; both
        // give no layout.
        QVERIFY(!WaveformBarLayout::of(1, 496, 76));
        QVERIFY(!WaveformBarLayout::of(120, 1, 76));
    }
};

QTEST_GUILESS_MAIN(TestWaveformSmoother)
#include "test_waveform_smoother.moc"
