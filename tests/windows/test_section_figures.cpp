/*
 * Checks the figures, texts and enable rules that the Windows sections show, by calling the plain
 * functions and small state types behind them. No controller or view takes part: a test passes in
 * its input, such as takes, a model state or a device snapshot, and compares the returned value.
 * The larger cases are tables, where a slot ending in _data fills the rows and the slot of the
 * same name runs once per row. Times are given as UTC instants and read through fixed calendars,
 * so the results do not depend on the zone or locale of the machine.
 */
#include "windows/GeneralSectionModel.h"
#include "windows/HistorySectionModel.h"
#include "windows/HomeFigures.h"
#include "windows/ModelsSectionModel.h"
#include "windows/ShortcutsSectionModel.h"
#include "windows/SoundSectionModel.h"

#include "dictation/history/DurationText.h"

#include <QtTest>

namespace {

// The hour defaults to noon UTC, which falls on the same date in New York and in Berlin.
QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// Weeks start on Sunday in the United States and on Monday in Germany.
const UserCalendar kNewYork("en_US", "America/New_York");
const UserCalendar kBerlin("de_DE", "Europe/Berlin");

DictationStatTake take(int words, double seconds, const QDateTime& at)
{
    return {words, seconds, at};
}

// A downloaded item has 2 * 1024 * 1024 * 20 = 41,943,040 bytes, which the rows show as "40 MB".
// One that is not downloaded has size 0. The name fills both text fields, so it also works as the
// key that the state is compared with.
ModelCatalog::Item item(const QString& name, bool downloaded)
{
    return {name, name, downloaded, downloaded ? 2 * 1024 * 1024 * 20 : 0};
}

// Device ids are "uid-" plus the name, which the microphone table relies on. The first name is the
// system default; value(0) gives an empty string for an empty list, where at(0) would be out of
// range.
InputDeviceSnapshot snapshotOf(const QStringList& names)
{
    InputDeviceSnapshot snapshot;
    for (const QString& name : names) {
        snapshot.devices.append({QStringLiteral("uid-") + name, name, 1});
    }
    snapshot.defaultDeviceName = names.value(0);
    return snapshot;
}

}  // namespace

class TestSectionFigures : public QObject {
    Q_OBJECT

private slots:
    // Wednesday 12 March 2025, 12:00 in New York.
    void recentTimeSaved_data()
    {
        QTest::addColumn<QList<DictationStatTake>>("takes");
        QTest::addColumn<int>("wpm");
        QTest::addColumn<double>("today");
        QTest::addColumn<double>("week");
        // 16:00 UTC is 12:00 in New York, as daylight saving time began there on Sunday 9 March at
        // 02:00. The takes around the start of the week are before that change, five hours behind
        // UTC: 05:30 UTC is 00:30 on Sunday and 04:59 UTC is 23:59 on Saturday.
        const QDateTime now = utc(2025, 3, 12, 16);
        // Typing 100 words at 40 words per minute takes 150 s; less the 60 s spoken, 90 s are
        // saved.
        QTest::newRow("100 words in 60 s at 40 wpm") << QList{take(100, 60, now.addSecs(-60))} << 40 << 90.0 << 90.0;
        // Typing 10 words takes 15 s, so speaking for 60 s loses 45 s. Such a take counts as 0 and
        // not as a negative saving.
        QTest::newRow("spoken longer than typed") << QList{take(10, 60, now)} << 40 << 0.0 << 0.0;
        QTest::newRow("no words") << QList{take(0, 0, now)} << 40 << 0.0 << 0.0;
        // The day before is a Tuesday, in the same week but not in the same day.
        QTest::newRow("yesterday, this week") << QList{take(100, 60, now.addDays(-1))} << 40 << 0.0 << 90.0;
        // Sunday 9 March, 00:30 local time, starts the American week; Saturday 8 March does not count.
        QTest::newRow("start of the week") << QList{take(100, 60, utc(2025, 3, 9, 5, 30)), take(100, 60, utc(2025, 3, 9, 4, 59))}
                                           << 40 << 0.0 << 90.0;
        // 200 words save 300 - 60 = 240 s on Monday and 100 words save 90 s today, together 330 s.
        // The take from nine days ago is in an earlier week and would add 65 s if it were counted.
        QTest::newRow("both in one pass, any order")
            << QList{take(200, 60, now.addDays(-2)), take(100, 60, now.addSecs(-3600)), take(50, 10, now.addDays(-9))}
            << 40 << 90.0 << 330.0;
    }

    void recentTimeSaved()
    {
        QFETCH(QList<DictationStatTake>, takes);
        QFETCH(int, wpm);
        QFETCH(double, today);
        QFETCH(double, week);
        // The leading :: is needed because the test slot has the same name and would hide the free
        // function. The instant has to equal the "now" of the data slot, since the rows are placed
        // relative to it.
        const RecentTimeSaved saved = ::recentTimeSaved(takes, wpm, utc(2025, 3, 12, 16), kNewYork);
        // QCOMPARE allows a tiny relative difference between doubles, but against an expected 0.0
        // only zero itself passes.
        QCOMPARE(saved.today, today);
        QCOMPARE(saved.thisWeek, week);
    }

    // The week follows the calendar's first weekday: Monday in Germany.
    void weekStartsOnTheCalendarsFirstDay()
    {
        const QList takes{take(100, 60, utc(2025, 3, 9, 12))};  // a Sunday
        const QDateTime monday = utc(2025, 3, 10, 12);
        // Monday is the second day of the American week, so the Sunday take is still in it. In
        // Germany the same Monday opens a new week and the take belongs to the one before.
        QCOMPARE(::recentTimeSaved(takes, 40, monday, kNewYork).thisWeek, 90.0);
        QCOMPARE(::recentTimeSaved(takes, 40, monday, kBerlin).thisWeek, 0.0);
        // The 90 s of the figure above are one and a half minutes, which the text rounds to 2.
        QCOMPARE(durationText(90), QStringLiteral("2 min"));
    }

    void homeTexts()
    {
        // Without a hold chord the hint names no keys; with one it spells out both chords.
        QCOMPARE(homeShortcutHint(HotkeyChord::optionSpace(), std::nullopt),
                 QStringLiteral("Press the shortcut to dictate into the focused app."));
        QCOMPARE(homeShortcutHint(HotkeyChord::optionSpace(), HotkeyChord{49, HotkeyChord::control}),
                 QStringLiteral("Press Alt+Space to toggle, or hold Ctrl+Space."));
        QCOMPARE(missingDurationNote(0), QString());
        // Only the opening is compared, which fixes the singular noun and verb for 1 and the
        // plural ones for 3.
        QVERIFY(missingDurationNote(1).startsWith(QStringLiteral("1 transcript has no recorded duration, so they")));
        QVERIFY(missingDurationNote(3).startsWith(QStringLiteral("3 transcripts have no recorded duration")));
        // The number is written without a thousands separator.
        QCOMPARE(typingEstimateText(1200), QStringLiteral("Estimated at 1200 wpm typing speed."));
    }

    void generalTexts()
    {
        QCOMPARE(holdChordText(std::nullopt), QStringLiteral("Off"));
        QCOMPARE(silenceStopTitle(), QStringLiteral("Stop after 30 seconds of silence"));
        QCOMPARE(typingSpeedText(40), QStringLiteral("40 words per minute"));
        // The second argument is the direction of the step. The speed stops at 10 and at 200: a
        // step past either end returns the same value, while 11 and 199 can still reach it.
        QCOMPARE(steppedTypingSpeed(10, -1), 10);
        QCOMPARE(steppedTypingSpeed(11, -1), 10);
        QCOMPARE(steppedTypingSpeed(200, 1), 200);
        QCOMPARE(steppedTypingSpeed(199, 1), 200);
    }

    void retentionFlow_data()
    {
        // Retentions travel through the table as int and are turned back into HistoryRetention in
        // the test.
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("appliedAtOnce");
        QTest::newRow("same choice") << int(HistoryRetention::forever) << int(HistoryRetention::forever) << 0 << true;
        QTest::newRow("forever") << int(HistoryRetention::week) << int(HistoryRetention::forever) << 0 << true;
        // This is the only row with something to delete, and so the only one that has to wait for
        // a confirmation.
        QTest::newRow("deletes 200") << int(HistoryRetention::forever) << int(HistoryRetention::month) << 200 << false;
    }

    void retentionFlow()
    {
        QFETCH(int, current);
        QFETCH(int, choice);
        QFETCH(int, count);
        QFETCH(bool, appliedAtOnce);
        const HistoryRetention inForce{HistoryRetention::Value(current)};
        const HistoryRetention chosen{HistoryRetention::Value(choice)};
        HistoryRetentionFlow flow;
        // A returned value is to be applied now; nullopt means that the choice waits in
        // pendingRetention for an answer.
        const auto applied = flow.choose(chosen, count, inForce);
        QCOMPARE(applied.has_value(), appliedAtOnce);
        if (appliedAtOnce) {
            QCOMPARE(*applied, chosen);
            // The flow still gets the old retention as the one in force, yet it must show the new
            // choice, so the picker does not jump back before the setting has caught up.
            QCOMPARE(flow.shownRetention(inForce), chosen);
            QVERIFY(!flow.pendingRetention);
            return;
        }
        QCOMPARE(flow.pendingRetention, chosen);
        QCOMPARE(flow.pendingDeletionCount, count);
        QCOMPARE(flow.shownRetention(inForce), inForce);  // springs back until confirmed

        // A copy is cancelled, which leaves the first flow pending for the confirm path below.
        HistoryRetentionFlow cancelled = flow;
        cancelled.cancel(inForce);
        QCOMPARE(cancelled.shownRetention(inForce), inForce);
        QVERIFY(!cancelled.pendingRetention);

        // The choice captured when the confirmation opened is the one applied.
        const auto pendingWhenShown = flow.pendingRetention;
        // The dialog can be dismissed before its answer is handled. confirm therefore gets the
        // value captured above and still returns it after the dismissal.
        flow.dismiss();
        QCOMPARE(flow.confirm(pendingWhenShown), chosen);
        QCOMPARE(flow.shownRetention(inForce), chosen);
        // With nothing captured, there is nothing to apply.
        QCOMPARE(HistoryRetentionFlow().confirm(std::nullopt), std::nullopt);
    }

    void retentionTexts()
    {
        QCOMPARE(retentionDialogTitle(200), QStringLiteral("Delete 200 transcripts?"));
        QCOMPARE(retentionDialogTitle(1), QStringLiteral("Delete 1 transcript?"));
        QCOMPARE(retentionDialogMessage(HistoryRetention::month, 200),
                 QStringLiteral("1 month will delete 200 entries from this computer."));
        QCOMPARE(retentionDialogMessage(HistoryRetention::week, 1),
                 QStringLiteral("1 week will delete 1 entry from this computer."));
        // Without a retention to name, the sentence starts with "This" instead.
        QCOMPARE(retentionDialogMessage(std::nullopt, 3), QStringLiteral("This will delete 3 entries from this computer."));
        QCOMPARE(retentionFootnote(HistoryRetention::forever), QStringLiteral("Forever keeps every transcript on this computer."));
        QCOMPARE(retentionFootnote(HistoryRetention::day), QStringLiteral("Up to 500 transcripts are kept."));
        QCOMPARE(historyEmptyText(true), QStringLiteral("No transcripts yet."));
        QCOMPARE(historyEmptyText(false), QStringLiteral("No matches."));
        // The last two fields are the app's details, both left out, so the caption ends in a dash.
        // Only the ending is compared, which leaves the part before the separator open.
        HistoryEntry entry{QUuid::createUuid(), "text", utc(2025, 1, 5, 15, 4), 1, 1, std::nullopt, std::nullopt};
        QVERIFY(historyRowCaption(entry).endsWith(QStringLiteral(" · —")));
        entry.appName = QStringLiteral("Editor");
        QVERIFY(historyRowCaption(entry).endsWith(QStringLiteral(" · Editor")));
    }

    // The seven row states, by what the controller publishes.
    void modelRows_data()
    {
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("phase");  // -1: none
        QTest::addColumn<QString>("libraryDownload");
        QTest::addColumn<QString>("switchTo");
        QTest::addColumn<QString>("expected");  // badge/first | second | detail | progress
        QTest::newRow("default on disk") << true << "base.en" << -1 << "" << "" << "Default||40 MB|";
        QTest::newRow("default not on disk") << false << "base.en" << -1 << "" << "" << "Default|Download|Not downloaded|";
        // The load's fraction is 0.125 in the test below, and 12.5 per cent rounds to 13.
        QTest::newRow("default downloading in its load")
            << false << "base.en" << int(ModelLoadPhase::downloading) << "" << "" << "Default|Downloading…(off)|Downloading 13%|bar";
        QTest::newRow("other on disk") << true << "tiny.en" << -1 << "" << "" << "Set as Default|Delete|40 MB|";
        QTest::newRow("other not on disk") << false << "tiny.en" << -1 << "" << "" << "Set as Default|Download|Not downloaded|";
        // A download into the library has its own fraction of 0.5, so 50% shows that the row does
        // not read the load's fraction.
        QTest::newRow("other downloading into the library")
            << false << "tiny.en" << -1 << "tiny.en" << "" << "Set as Default(off)|Downloading…(off)|Downloading 50%|bar";
        // The file is on disk, but the model being switched to shows the load's progress in place
        // of its size, with both buttons disabled.
        QTest::newRow("switched to, on disk")
            << true << "tiny.en" << -1 << "" << "tiny.en" << "Set as Default(off)|Delete(off)|Downloading 13%|bar";
    }

    void modelRows()
    {
        QFETCH(bool, downloaded);
        QFETCH(QString, name);
        QFETCH(int, phase);
        QFETCH(QString, libraryDownload);
        QFETCH(QString, switchTo);
        QFETCH(QString, expected);
        ModelLibraryState state;
        state.modelName = QStringLiteral("base.en");
        // -1 leaves the phase as a new ModelLibraryState has it.
        if (phase >= 0) {
            state.modelPhase = ModelLoadPhase(phase);
        }
        // Set for every row, also where nothing is loading, so the rows without a bar show that a
        // fraction alone does not count as progress.
        state.modelDownloadFraction = 0.125;
        if (!libraryDownload.isEmpty()) {
            state.libraryDownloadName = libraryDownload;
            state.libraryDownloadFraction = 0.5;
        }
        if (!switchTo.isEmpty()) {
            state.modelSwitchName = switchTo;
        }
        const ModelRow row = modelRow(state, item(name, downloaded));
        // Turns a button into text: empty when it is absent, its title when enabled, and the title
        // with "(off)" when it is disabled.
        const auto button = [](const ModelRowButton& b) {
            return b.present ? b.title + (b.enabled ? QString() : QStringLiteral("(off)")) : QString();
        };
        const QString first = row.showsDefaultBadge ? QStringLiteral("Default") : button(row.setAsDefault);
        // Delete and Download share the second place in a row, and Delete is taken when present.
        const QString second = row.remove.present ? button(row.remove) : button(row.download);
        const QString shown = first + "|" + second + "|" + row.detail + "|" + (row.showsProgress ? "bar" : "");
        QCOMPARE(shown, expected);
        // The default model must not offer to delete itself.
        QCOMPARE(row.remove.present && row.showsDefaultBadge, false);
    }

    void modelEnableRules()
    {
        ModelLibraryState state;
        state.modelName = QStringLiteral("base.en");
        state.libraryDownloadName = QStringLiteral("small.en");
        // The download is of a third model, yet it blocks the buttons of both other rows, one on
        // disk and one not.
        for (const ModelCatalog::Item& each : {item("tiny.en", true), item("large", false)}) {
            const ModelRow row = modelRow(state, each);
            QVERIFY(!row.setAsDefault.enabled && !row.remove.enabled && !row.download.enabled);
        }
        // Reloading the current model does not conflict with a library download; only the running
        // take set next disables it.
        QVERIFY(state.reloadEnabled());
        state.libraryDownloadName.reset();
        state.takeRuns = true;
        QVERIFY(!state.reloadEnabled());
        QVERIFY(!modelRow(state, item("tiny.en", true)).setAsDefault.enabled);
        // Still loading the default model: "Set as Default" stays enabled; the controller refuses.
        state.takeRuns = false;
        state.modelPhase = ModelLoadPhase::loading;
        QVERIFY(modelRow(state, item("tiny.en", true)).setAsDefault.enabled);
        // A missing fraction reads 0 per cent.
        state.modelSwitchName = QStringLiteral("tiny.en");
        state.modelDownloadFraction.reset();
        QCOMPARE(modelRow(state, item("tiny.en", true)).detail, QStringLiteral("Downloading 0%"));
        // Converting NaN to an integer is undefined in C++, so it has to be caught before the
        // percentage is formed.
        QCOMPARE(downloadingText(std::nan("")), QStringLiteral("Downloading 0%"));
        // Half a per cent rounds up, as 12.5 does in the table above.
        QCOMPARE(downloadingText(0.005), QStringLiteral("Downloading 1%"));
    }

    void shortcutLines()
    {
        QCOMPARE(toggleFailureLine(true), std::nullopt);
        QCOMPARE(toggleFailureLine(false), QStringLiteral("Hotkey failed to register — another app may own it."));
        // A hold chord that is not set cannot be registered either, but that is no failure and
        // gives no line.
        QCOMPARE(holdFailureLine(std::nullopt, false), std::nullopt);
        QCOMPARE(holdFailureLine(HotkeyChord::optionSpace(), true), std::nullopt);
        QCOMPARE(holdFailureLine(HotkeyChord::optionSpace(), false),
                 QStringLiteral("Alt+Space did not register. Hotkey failed to register — another app may own it."));
        QCOMPARE(shortcutResetChord(ShortcutRole::cancel), HotkeyChord::escape());
    }

    void microphoneRows_data()
    {
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("system default") << QStringList{"Alpha", "Beta"} << "" << QStringList{"System Default (Alpha)", "Alpha", "Beta"};
        QTest::newRow("saved and present") << QStringList{"Alpha"} << "uid-Alpha" << QStringList{"System Default (Alpha)", "Alpha"};
        // An id that matches none of the devices adds a row at the end, so the saved choice stays
        // visible while the microphone is away.
        QTest::newRow("saved and unplugged")
            << QStringList{"Alpha"} << "uid-Gone" << QStringList{"System Default (Alpha)", "Alpha", "Saved microphone (unplugged)"};
        // With no default device name the brackets are left out as well.
        QTest::newRow("no devices") << QStringList{} << "" << QStringList{"System Default"};
    }

    void microphoneRows()
    {
        QFETCH(QStringList, devices);
        QFETCH(QString, saved);
        QFETCH(QStringList, titles);
        // The table carries plain strings, where an empty one stands for no saved microphone.
        const std::optional<QString> savedUID = saved.isEmpty() ? std::nullopt : std::optional(saved);
        const QList<MicrophoneRow> rows = ::microphoneRows(snapshotOf(devices), savedUID);
        QStringList shown;
        for (const MicrophoneRow& row : rows) {
            shown.append(row.title);
        }
        QCOMPARE(shown, titles);
        // The system default row has no id, which is how choosing it differs from choosing the
        // same device by name.
        QCOMPARE(rows.first().uid, std::nullopt);
        if (titles.last().startsWith(QStringLiteral("Saved"))) {
            // The row for the unplugged microphone keeps the saved id, so the stored choice is not
            // lost while it is listed.
            QCOMPARE(rows.last().uid, savedUID);
        }
    }

    void soundChoices()
    {
        QVERIFY(!soundsOn(CueChoice::none(), CueChoice::none()));
        // One cue that is not "none" is enough for the sounds to count as on.
        QVERIFY(soundsOn(CueChoice::kib(KibCue::whoosh), CueChoice::none()));
        QVERIFY(!previewEnabled(CueChoice::none()));
        // The order ignores case: "Complete" stands between "bell" and "dialog-warning", and
        // "camera" is later put before it. Plain character order would place the capital first.
        const QStringList found{"bell", "Complete", "dialog-warning"};
        QCOMPARE(systemSoundChoices(found, CueChoice::kib(KibCue::pop)), found);
        // A stored sound that is still in the folder is not listed twice.
        QCOMPARE(systemSoundChoices(found, CueChoice::system("bell")), found);
        // A stored sound that left the folder stays listed, in order.
        QCOMPARE(systemSoundChoices(found, CueChoice::system("camera")),
                 (QStringList{"bell", "camera", "Complete", "dialog-warning"}));
        // An empty folder still lists the stored sound.
        QCOMPARE(systemSoundChoices({}, CueChoice::system("Tink")), QStringList{"Tink"});
    }
};

QTEST_GUILESS_MAIN(TestSectionFigures)
#include "test_section_figures.moc"
