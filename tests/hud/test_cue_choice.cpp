/*
 * Checks how sound choices and the recording window style are turned into stored text and back,
 * and how a discarded take is logged. Choices are parsed from strings such as "system:Glass",
 * looked up with a fallback through older settings, and rewritten by the on/off switch. Tests that
 * store settings use a fresh MemoryUserDefaults, so no slot sees another's keys. Log tests put a
 * ScopedLogCapture in place before the calls whose records they read.
 */
#include "CapturingLogSink.h"

#include "hud/CueChoice.h"
#include "hud/KeptTake.h"
#include "hud/RecordingWindowStyle.h"
#include "platform/UserDefaults.h"

#include <QtTest>

// Needed so that an optional choice can travel through the test table's columns, where an empty
// optional stands for text that must not parse.
Q_DECLARE_METATYPE(std::optional<CueChoice>)

class TestCueChoice : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<CueChoice>>("choice");
        QTest::newRow("none") << "none" << std::optional(CueChoice::none());
        QTest::newRow("own cue") << "kib:marimba" << std::optional(CueChoice::kib(KibCue::marimba));
        // A cue name without the "kib:" prefix is accepted on input, but storageString writes the
        // prefixed form.
        QTest::newRow("bare own cue") << "classic" << std::optional(CueChoice::kib(KibCue::classic));
        QTest::newRow("system sound") << "system:Glass" << std::optional(CueChoice::system("Glass"));
        QTest::newRow("system without a name") << "system:" << std::optional<CueChoice>();
        QTest::newRow("unknown own cue") << "kib:trumpet" << std::optional<CueChoice>();
        QTest::newRow("case matters") << "Whoosh" << std::optional<CueChoice>();
        QTest::newRow("empty") << "" << std::optional<CueChoice>();
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<CueChoice>, choice);
        QCOMPARE(CueChoice::parse(text), choice);
        // Round trip: text that parses must be written back unchanged. The bare "classic" is left
        // out because own cues are stored with their prefix.
        if (choice && !text.startsWith(QLatin1String("classic"))) {
            QCOMPARE(choice->storageString(), text);
        }
    }

    void storedChoiceFallsBackToTheOlderSetting_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("start");
        QTest::newRow("nothing stored") << QVariantMap{} << "kib:whoosh";
        QTest::newRow("own key wins") << QVariantMap{{"kib.cueStart", "kib:pop"}, {"kib.cuePreset", "deep"}}
                                      << "kib:pop";
        // "bogus" does not parse, so the lookup goes on to the preset, and "deep" becomes
        // kib:deep. With nothing stored at all, the result is kib:whoosh.
        QTest::newRow("unrecognised key uses the preset")
            << QVariantMap{{"kib.cueStart", "bogus"}, {"kib.cuePreset", "deep"}} << "kib:deep";
        QTest::newRow("sounds switched off") << QVariantMap{{"kib.cueSounds", false}} << "none";
        QTest::newRow("a number is not a choice") << QVariantMap{{"kib.cueStart", 5}} << "kib:whoosh";
    }

    void storedChoiceFallsBackToTheOlderSetting()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, start);
        platform::MemoryUserDefaults defaults;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            defaults.setObject(it.key(), it.value());
        }
        QCOMPARE(storedCueChoice(QStringLiteral("kib.cueStart"), defaults).storageString(), start);
    }

    void soundsSwitch()
    {
        platform::MemoryUserDefaults defaults;
        setCueSoundsEnabled(false, defaults);
        QCOMPARE(defaults.boolValue(QStringLiteral("kib.cueSounds")), false);
        // Switching off overwrites these three text keys, so the earlier choices are lost and
        // cannot come back when sounds are switched on.
        for (const char* key : {"kib.cueStart", "kib.cueFinish", "kib.cuePreset"}) {
            QCOMPARE(defaults.stringValue(QString::fromLatin1(key)), QStringLiteral("none"));
        }
        setCueSoundsEnabled(true, defaults);
        QCOMPARE(defaults.boolValue(QStringLiteral("kib.cueSounds")), true);
        // The "none" is removed rather than replaced, which lets the lookup fall through to its
        // default, whoosh.
        QVERIFY(!defaults.contains(QStringLiteral("kib.cueStart")));
        QCOMPARE(storedCueChoice(QStringLiteral("kib.cueFinish"), defaults), CueChoice::kib(KibCue::whoosh));

        // Switching on keeps a choice that is not silence.
        defaults.setString(QStringLiteral("kib.cueStart"), QStringLiteral("kib:tick"));
        defaults.setString(QStringLiteral("kib.cueFinish"), QStringLiteral("none"));
        setCueSoundsEnabled(true, defaults);
        QCOMPARE(defaults.stringValue(QStringLiteral("kib.cueStart")), QStringLiteral("kib:tick"));
        migrateCueSoundsFlag(defaults);
        QCOMPARE(defaults.boolValue(QStringLiteral("kib.cueSounds")), true);
        // Only the start key changes between the two migrations, and the flag goes from true to
        // false with it.
        defaults.setString(QStringLiteral("kib.cueStart"), QStringLiteral("none"));
        migrateCueSoundsFlag(defaults);
        QCOMPARE(defaults.boolValue(QStringLiteral("kib.cueSounds")), false);
    }

    void windowStyleRawValues()
    {
        for (const auto style : {RecordingWindowStyle::classic, RecordingWindowStyle::mini,
                                 RecordingWindowStyle::siriWave, RecordingWindowStyle::orb,
                                 RecordingWindowStyle::none}) {
            QCOMPARE(recordingWindowStyleFromRawValue(recordingWindowStyleRawValue(style)), style);
        }
        // Raw values are case sensitive; a near miss gives no style rather than a default.
        QCOMPARE(recordingWindowStyleFromRawValue(QStringLiteral("Classic")), std::nullopt);
        platform::MemoryUserDefaults defaults;
        saveRecordingWindowStyle(defaults, RecordingWindowStyle::siriWave);
        QCOMPARE(defaults.stringValue(QStringLiteral("kib.recordingWindowStyle")), QStringLiteral("siriWave"));
    }

    void discardReasonCodesAndNames()
    {
        // The order of the names is the order of the enum's codes, 0 for tooShort up to 9 for
        // quit, so inserting a reason in the middle breaks the match.
        const QStringList names{"tooShort", "noSpeechEnergy", "emptyTranscript", "stockPhrase",
                                "emptyAfterReplacements", "transcribeFailed", "arrivedAfterAbandon",
                                "watchdog", "reopen", "quit"};
        for (int code = 0; code < names.size(); ++code) {
            QCOMPARE(QString::fromLatin1(discardReasonName(static_cast<DiscardReason>(code))), names[code]);
        }
        ScopedLogCapture log;
        logDiscard(DiscardReason::tooShort, 0.2, 0.0);
        logDiscard(DiscardReason::quit, 0, 0);
        const auto records = log->records();
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].message, QStringLiteral("discard reason=tooShort seconds=0.2 speech=0.0"));
        QCOMPARE(records[1].message, QStringLiteral("discard reason=quit seconds=0.0 speech=0.0"));
    }

    void discardLine()
    {
        ScopedLogCapture log;
        // The log keeps one decimal place, rounded: 2.46 becomes 2.5 and 0.04 becomes 0.0, so a
        // very small speech value reads as none.
        logDiscard(DiscardReason::emptyAfterReplacements, 2.46, 0.04);
        const auto records = log->records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].category, QStringLiteral("take"));
        QCOMPARE(records[0].level, platform::LogLevel::Notice);
        QCOMPARE(records[0].message, QStringLiteral("discard reason=emptyAfterReplacements seconds=2.5 speech=0.0"));
    }
};

QTEST_GUILESS_MAIN(TestCueChoice)
#include "test_cue_choice.moc"
