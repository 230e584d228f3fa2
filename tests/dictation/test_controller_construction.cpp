/*
 * Checks what a dictation controller has done by the end of its construction and shortly after,
 * using the doubles of DictationHarness. Stored settings go into the harness before the controller
 * is built, because the constructor reads them; the tests then read the controller's properties,
 * the journal, the log and the window doubles. Harness and controller share one virtual clock, so
 * work queued by the constructor stays pending until a test runs the clock. Tests that start with
 * false therefore see the state before the first model load, and most of them run that load to its
 * end before they finish.
 */
#include "DictationHarness.h"

#include "input/HotkeyChord.h"

namespace {

// Whether the expected entries appear in the journal in this order (other entries between them).
bool inOrder(const QStringList& journal, const QStringList& expected, QString* missing)
{
    // Position from which the next entry is searched; it only moves forward, which is what makes
    // the check one of order and not just of presence.
    qsizetype at = 0;
    for (const QString& entry : expected) {
        at = journal.indexOf(entry, at);
        if (at < 0) {
            *missing = entry;
            // The first entry not found ends the search, so missing names the earliest break in
            // the order. On success it is left untouched.
            return false;
        }
        // Steps past the match, so that one journal entry can't satisfy two expected ones. With
        // the journal a, b, a and the expected entries a, a, the matches are at 0 and 2; without
        // the step both would be at 0.
        ++at;
    }
    return true;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test, and every row, builds its own harness, so no setting or file
// carries over.
class TestControllerConstruction : public QObject {
    Q_OBJECT

private slots:
    // Relies on the settings double and the factories of the harness writing into the same
    // journal, which makes reads and constructions comparable in one sequence.
    void constructionRunsInItsOrder()
    {
        DictationHarness h;
        QVERIFY(h.start(false));
        // Only the relative order counts. An additional earlier read of a key would not fail the
        // test, as long as the key is also read after the entry listed before it.
        const QStringList expected{
            // the published fields with every setting
            "read kib.holdHotkey", "read kib.cancelHotkey", "read kib.setupComplete", "read kib.pauseMedia",
            "read kib.autoStopOnSilence", "read kib.cueStart", "read kib.cueFinish", "read kib.recordingWindowStyle",
            "read kib.saveHistory", "read kib.historyRetention", "read kib.typingWPM",
            // the components
            "make capture", "make media", "make transcriber", "make hud", "make recovered notice",
            "make take notice", "make browser hint", "application support", "make input monitor",
            // the chords and the model name
            "read kib.hotkey", "read kib.model",
            // the loads and starts
            "read kib.inputDeviceUID", "preloadCues"};
        QString missing;
        QVERIFY2(inOrder(*h.journal, expected, &missing), qPrintable(missing + "\n" + h.journal->join('\n')));

        // The callbacks are wired, the documents are loaded and the first load runs as a task.
        QVERIFY(h.monitor.onToggle && h.monitor.onCancel && h.monitor.onHoldDown && h.monitor.onHoldUp);
        QVERIFY(h.capture->onInputLost);
        QCOMPARE(h.inputMonitor->listeners().size(), size_t(2));
        QCOMPARE(h.setupWindow.session.data(), h.controller.get());
        QCOMPARE(h.mainWindow.session.data(), h.controller.get());
        // The clock has not run yet, so the load is still waiting and the status is the one set
        // during construction. Running pending work above this line could change it.
        QCOMPARE(h.controller->status(), KibStatus::loading(QStringLiteral("Starting…")));
        QVERIFY(h.package.downloadRequests().isEmpty());
        QCOMPARE(h.controller->modelLibrary().size(), ModelCatalog::offeredNames().size());
        // Index 1 is the selected model, as the name check further down confirms. The flag must be
        // false here for the later true to show that the load changed it.
        QVERIFY(!h.controller->modelLibrary()[1].downloaded);
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
        // The load fetched the selected model; the library shows it on disk.
        QCOMPARE(h.controller->modelLibrary()[1].name, QStringLiteral("base.en"));
        QVERIFY(h.controller->modelLibrary()[1].downloaded);
    }

    // The settings start out empty here, so each value below is the controller's own fallback.
    void firstLaunchDefaults()
    {
        DictationHarness h;
        QVERIFY(h.start(false));
        DictationController& c = *h.controller;
        QCOMPARE(c.hotkey(), HotkeyChord::defaultToggle());
        // The fallback chord is used without being stored, so the absent key still means that the
        // user has not chosen one.
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.hotkey")));
        QVERIFY(!c.holdHotkey());
        QCOMPARE(c.cancelHotkey(), HotkeyChord::escape());
        // The harness sets runningUnderTests, and the toggle chord is then not registered. The
        // hold chord's flag is true all the same, although no hold chord is set.
        QVERIFY(!c.hotkeyRegistered());
        QVERIFY(c.holdHotkeyRegistered());
        QVERIFY(c.pauseMediaWhileDictating());
        QVERIFY(c.autoStopOnSilence());
        QVERIFY(c.historyEnabled());
        QCOMPARE(c.historyRetention(), HistoryRetention(HistoryRetention::forever));
        QCOMPARE(c.typingWordsPerMinute(), 40);
        QCOMPARE(c.modelName(), QStringLiteral("base.en"));
        QCOMPARE(c.recordingWindowStyle(), RecordingWindowStyle::classic);
        QCOMPARE(c.cueStart(), CueChoice::kib(KibCue::whoosh));
        QVERIFY(c.history().isEmpty());
        QVERIFY(c.vocabularyWords().isEmpty());
        QCOMPARE(c.mainSection(), MainWindowSection::home);
        QVERIFY(c.microphoneAuthorized());
        QVERIFY(c.accessibilityTrusted());
        // Starting with an empty history and vocabulary creates no file for either, unlike the
        // statistics, which are written at once.
        QVERIFY(!QFile::exists(h.folder.filePath(QStringLiteral("history.json"))));
        QVERIFY(!QFile::exists(h.folder.filePath(QStringLiteral("vocabulary.json"))));
        // The statistics load writes the seeded document at once, off the main thread.
        QVERIFY(h.clock.runUntil([&] { return QFile::exists(h.folder.filePath(QStringLiteral("stats.json"))); }));
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
    }

    // Each row stores one value under a key, and names the property that shows it with the value
    // expected there. The rows cover values out of range, of another type and unknown to the
    // program.
    void storedSettingsAreReadTolerantly_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("typing speed above the range") << "kib.typingWPM" << QVariant(500) << "typingWordsPerMinute"
                                                      << QVariant(200);
        QTest::newRow("typing speed below the range") << "kib.typingWPM" << QVariant(3) << "typingWordsPerMinute"
                                                      << QVariant(10);
        QTest::newRow("typing speed as text") << "kib.typingWPM" << QVariant("55") << "typingWordsPerMinute"
                                              << QVariant(55);
        // Text that is no number ends at the lower limit of 10, not at the 40 used when the key is
        // absent.
        QTest::newRow("typing speed as words") << "kib.typingWPM" << QVariant("fast") << "typingWordsPerMinute"
                                               << QVariant(10);
        QTest::newRow("unknown style") << "kib.recordingWindowStyle" << QVariant("huge") << "recordingWindowStyle"
                                       << QVariant::fromValue(RecordingWindowStyle::classic);
        QTest::newRow("known style") << "kib.recordingWindowStyle" << QVariant("orb") << "recordingWindowStyle"
                                     << QVariant::fromValue(RecordingWindowStyle::orb);
        QTest::newRow("unknown retention") << "kib.historyRetention" << QVariant("year") << "historyRetention"
                                           << QVariant::fromValue(HistoryRetention(HistoryRetention::forever));
        QTest::newRow("week retention") << "kib.historyRetention" << QVariant("week") << "historyRetention"
                                        << QVariant::fromValue(HistoryRetention(HistoryRetention::week));
        QTest::newRow("pause media as text") << "kib.pauseMedia" << QVariant("no") << "pauseMediaWhileDictating"
                                             << QVariant(false);
        QTest::newRow("auto-stop off") << "kib.autoStopOnSilence" << QVariant(false) << "autoStopOnSilence"
                                       << QVariant(false);
        QTest::newRow("history off as number") << "kib.saveHistory" << QVariant(0) << "historyEnabled"
                                               << QVariant(false);
        // A number is accepted as a model name by taking its text, so 7 becomes "7".
        QTest::newRow("model name as number") << "kib.model" << QVariant(7) << "modelName" << QVariant("7");
    }

    void storedSettingsAreReadTolerantly()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        DictationHarness h;
        // Must come before the start, since the constructor is what reads the settings.
        h.defaults.setObject(key, stored);
        QVERIFY(h.start(false));
        // Reading the property by name lets one test body serve fields of different types. The
        // expected variant has to hold the property's own type, which is why the enum rows use
        // fromValue.
        const QVariant value = h.controller->property(field.toLatin1().constData());
        QCOMPARE(value, expected);
        // Nothing is written back at launch.
        QCOMPARE(h.defaults.object(key), platform::UserDefaults::normalized(stored));
        // An error counts as an end too, because a stored name such as "7" need not belong to a
        // model that can be loaded.
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady() || h.controller->status().is(KibStatus::Kind::error); }));
    }

    // A completed setup without a stored toggle chord marks an existing install. It gets the older
    // chord written into its settings, while a fresh install follows the default with nothing
    // stored.
    void legacyToggleChordForAnExistingInstall_data()
    {
        QTest::addColumn<bool>("setupComplete");
        QTest::addColumn<bool>("written");
        QTest::newRow("setup completed") << true << true;
        QTest::newRow("fresh install") << false << false;
    }

    void legacyToggleChordForAnExistingInstall()
    {
        QFETCH(bool, setupComplete);
        QFETCH(bool, written);
        DictationHarness h;
        h.defaults.setBool(QStringLiteral("kib.setupComplete"), setupComplete);
        // The capture has to exist before the start, because the messages checked below are logged
        // while the controller is being built.
        ScopedLogCapture log;
        QVERIFY(h.start(false));
        QCOMPARE(h.defaults.contains(QStringLiteral("kib.hotkey")), written);
        QCOMPARE(h.controller->hotkey(), written ? HotkeyChord::controlOptionSpace() : HotkeyChord::defaultToggle());
        QCOMPARE(log->contains(QStringLiteral("kept legacy default hotkey for an existing install")), written);
        // Expected in both rows, so this message alone doesn't tell whether the chord was stored.
        QVERIFY(log->contains(QStringLiteral("toggle hotkey Ctrl+Alt+Space")));
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
    }

    // The columns give the two stored flags and whether a reopen request is waiting, then how
    // often each window is shown and the section selected at the end.
    void firstWindowOutsideTests_data()
    {
        QTest::addColumn<bool>("setupComplete");
        QTest::addColumn<bool>("introduced");
        QTest::addColumn<bool>("reopenPending");
        QTest::addColumn<int>("setupShows");
        QTest::addColumn<int>("mainShows");
        QTest::addColumn<MainWindowSection>("section");
        // Setup takes precedence: the waiting reopen request is used up without showing the main
        // window, and the section stays home.
        QTest::newRow("setup incomplete") << false << false << true << 1 << 0 << MainWindowSection::home;
        QTest::newRow("first launch after setup") << true << false << false << 0 << 1 << MainWindowSection::home;
        QTest::newRow("introduced, nothing pending") << true << true << false << 0 << 0 << MainWindowSection::home;
        // Only this row ends in the history section, though the test sets that pending section for
        // all rows.
        QTest::newRow("reopen before the controller") << true << true << true << 0 << 1 << MainWindowSection::history;
    }

    void firstWindowOutsideTests()
    {
        QFETCH(bool, setupComplete);
        QFETCH(bool, introduced);
        QFETCH(bool, reopenPending);
        QFETCH(int, setupShows);
        QFETCH(int, mainShows);
        QFETCH(MainWindowSection, section);
        DictationHarness h;
        h.defaults.setBool(QStringLiteral("kib.setupComplete"), setupComplete);
        h.defaults.setBool(QStringLiteral("kib.mainWindowIntroduced"), introduced);
        // Stands for a request that reached the main window before there was a controller to
        // answer it, so it is set before construction.
        h.mainWindow.needsShow = reopenPending;
        h.mainWindow.pendingSection = MainWindowSection::history;
        // Built directly, since services() turns runningUnderTests on and this test needs the
        // start-up path with it off.
        h.controller = std::make_unique<DictationController>([&] {
            auto s = h.services();
            s.runningUnderTests = false;
            return s;
        }());
        // Two passes, so that work queued during the first one gets its turn as well.
        h.clock.runPending();
        h.clock.runPending();
        QCOMPARE(h.setupWindow.shows, setupShows);
        QCOMPARE(h.mainWindow.shows, mainShows);
        QCOMPARE(h.controller->mainSection(), section);
        QVERIFY(!h.mainWindow.needsShow);
        // The flag is set once setup is complete, and an unfinished setup leaves it false, so the
        // main window can still be introduced at a later launch.
        QVERIFY(h.defaults.boolValue(QStringLiteral("kib.mainWindowIntroduced")) == (introduced || setupComplete));
        // Outside tests the chords are registered.
        QVERIFY(h.controller->hotkeyRegistered());
        QVERIFY(h.hotKeys.isLive(HotkeyMonitor::toggleIdentifier));
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
    }

    // The monitor belongs to the harness and outlives the controller, so its callbacks can still
    // be called after the reset.
    void aPressAfterTheControllerIsGoneStartsNothing()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.controller.reset();
        // The weak callbacks find no controller and do nothing (the sanitizers watch for more).
        h.monitor.onToggle();
        h.monitor.onHoldDown();
        // Gives anything a press might have scheduled five virtual seconds to run against the
        // destroyed controller.
        h.clock.advance(5);
        QVERIFY(!h.controller);
    }
};

// A core application without a GUI is enough, since the windows and the HUD are doubles. The moc
// output is included below because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestControllerConstruction)
#include "test_controller_construction.moc"
