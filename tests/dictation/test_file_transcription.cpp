#include "ActionHarness.h"

#include "speech/AudioFileDecoder.h"

namespace {

const QString kFile = QStringLiteral("/recordings/meeting.wav");

// Answers the panel with one fixed path and makes the decoder yield the given samples as a single
// piece. A test that needs a cancelled panel or a failing open changes these members after
// construction and before the flow starts.
struct FileHarness : ActionHarness {
    explicit FileHarness(const std::vector<float>& decoded = speechSamples(3.0))
    {
        openPanel.answer = kFile;
        files.script.pieces = {decoded};
    }

    bool start()
    {
        if (!startWithActions()) {
            return false;
        }
        // What the launch registers outside tests, so that the panel has something to release.
        controller->registerHotkeys();
        return true;
    }

    // Chooses the file from the menu and runs until the flow has ended.
    bool transcribeFile()
    {
        controller->transcribeFile();
        // The wait ends on any status but transcribing, so success, notice and error all return
        // true, and so does a cancelled panel that leaves the status idle. Callers must therefore
        // check which end was reached.
        return runUntil([this] { return !controller->status().is(KibStatus::Kind::transcribing); });
    }

    // The pipeline of the loaded model answers with these texts.
    void transcriptIs(const QString& text) { reply({text}); }
};

}  // namespace

class TestFileTranscription : public QObject {
    Q_OBJECT

private slots:
    void transcriptGoesToClipboardHistoryAndTheHistorySection()
    {
        FileHarness h;
        QVERIFY(h.start());
        h.transcriptIs(QStringLiteral("minutes of the meeting"));
        QVERIFY(h.transcribeFile());

        QCOMPARE(h.controller->status(), KibStatus::idle());
        QVERIFY(h.statuses.contains(QStringLiteral("Decoding file…")));
        QVERIFY(h.statuses.contains(QStringLiteral("Transcribing file…")));
        QCOMPARE(h.pasteboard.writes, QStringList{QStringLiteral("minutes of the meeting")});
        QCOMPARE(h.controller->lastTranscript(), QStringLiteral("minutes of the meeting"));
        QCOMPARE(h.controller->history().size(), 1);
        const HistoryEntry entry = h.controller->history().first();
        QCOMPARE(entry.text, QStringLiteral("minutes of the meeting"));
        QCOMPARE(entry.appName, std::optional<QString>(QStringLiteral("Editor")));
        // The duration is that of the decoded audio: the harness supplies 3.0 seconds of samples
        // by default.
        QCOMPARE(entry.durationSeconds, 3.0);
        QCOMPARE(h.controller->selectedHistoryID(), std::optional<QUuid>(entry.id));
        QCOMPARE(h.controller->mainSection(), MainWindowSection::history);
        // "minutes of the meeting" adds four words to the lifetime count, so files count just as
        // dictated takes do.
        QCOMPARE(h.controller->lifetimeStats().words, 4);
        QCOMPARE(h.mainWindow.shows, 1);
        // With history on, the main window's history section shows the result, so the separate
        // transcript window must stay closed.
        QVERIFY(h.windows.transcripts.isEmpty());

        const auto& request = h.openPanel.requests.first();
        QCOMPARE(request.title, QStringLiteral("Transcribe File"));
        QCOMPARE(request.prompt, QStringLiteral("Transcribe"));
        QCOMPARE(request.message, QStringLiteral("Choose an audio or video file. It is transcribed on this computer."));
        QVERIFY(request.audio && request.video);
        QCOMPARE(h.files.opened().first().first, kFile);
    }

    void withHistoryOffTheTranscriptWindowShowsTheText()
    {
        FileHarness h;
        QVERIFY(h.start());
        h.controller->setHistoryEnabled(false);
        h.transcriptIs(QStringLiteral("a short note"));
        QVERIFY(h.transcribeFile());
        QCOMPARE(h.windows.transcripts, QStringList{QStringLiteral("a short note")});
        QVERIFY(h.controller->history().isEmpty());
        // The three words of "a short note" still count although no history entry is kept.
        QCOMPARE(h.controller->lifetimeStats().words, 3);
        QCOMPARE(h.mainWindow.shows, 0);
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    void hotkeysAreReleasedWhileThePanelIsUp_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("file chosen") << false;
        QTest::newRow("panel cancelled") << true;
    }
    void hotkeysAreReleasedWhileThePanelIsUp()
    {
        QFETCH(bool, cancelled);
        FileHarness h;
        QVERIFY(h.start());
        // Without a registered hotkey at the outset, the check for its release while the panel is
        // up would pass for nothing.
        QVERIFY(h.monitor.toggleRef().has_value());
        if (cancelled) {
            // An empty answer is how the scripted panel reports a cancel.
            h.openPanel.answer.reset();
        }
        h.transcriptIs(QStringLiteral("hello"));
        bool releasedWhileOpen = false;
        // Runs while the panel is up, when "enter" is already in the journal and "leave" must not
        // be. A failed QCOMPARE returns from the lambda alone, so the flag is set first and
        // checked outside; it also stays false if the panel never opens.
        h.openPanel.whileOpen = [&] {
            releasedWhileOpen = !h.monitor.toggleRef() && !h.monitor.holdRef();
            QCOMPARE(h.windows.journal, QStringList{QStringLiteral("enter")});
        };
        QVERIFY(h.transcribeFile());
        QVERIFY(releasedWhileOpen);
        QVERIFY(h.monitor.toggleRef().has_value());
        QVERIFY(h.controller->hotkeyRegistered());
        QCOMPARE(h.windows.journal, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
        // A file is opened exactly when the panel was not cancelled.
        QCOMPARE(h.files.opened().isEmpty(), cancelled);
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    void nothingHappensUnlessTheStatusAllowsIt_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("listening when chosen from the menu") << "listening before";
        QTest::newRow("a take began while the panel was up") << "listening while open";
    }
    void nothingHappensUnlessTheStatusAllowsIt()
    {
        QFETCH(QString, situation);
        FileHarness h;
        QVERIFY(h.start());
        if (situation == QStringLiteral("listening before")) {
            h.pressToggle();
        } else {
            // Here the status is idle when the menu item is chosen and listening once the panel
            // returns, so a check made before the panel alone would let the file through.
            h.openPanel.whileOpen = [&] { h.pressToggle(); };
        }
        h.controller->transcribeFile();
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        QVERIFY(h.files.opened().isEmpty());
        // A take already running keeps the panel from opening; one begun during the panel leaves
        // its single request on record.
        QCOMPARE(h.openPanel.requests.size(), situation == QStringLiteral("listening before") ? 0 : 1);
        h.controller->cancelTake();
        h.settle();
    }

    void noSpeechFoundForNothingUsable_data()
    {
        QTest::addColumn<std::vector<float>>("decoded");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("replaceAway");
        // The queued text would show up in the clipboard or history if the silence were not
        // caught.
        QTest::newRow("silent file") << silentSamples(3.0) << "unused" << "";
        QTest::newRow("empty transcript") << speechSamples(3.0) << "" << "";
        QTest::newRow("stock phrase of a short file") << speechSamples(1.5) << "Thank you." << "";
        // Three seconds is long enough for the phrase to stand at normal loudness, so here the low
        // level of 0.005 is what rejects it.
        QTest::newRow("stock phrase of a quiet file") << speechSamples(3.0, 0.005f) << "Thank you." << "";
        // The transcript itself is usable, but replacing "um" with nothing leaves an empty text,
        // so emptiness has to be judged after the replacements too.
        QTest::newRow("nothing left after the replacements") << speechSamples(3.0) << "um" << "um";
    }
    void noSpeechFoundForNothingUsable()
    {
        QFETCH(std::vector<float>, decoded);
        QFETCH(QString, transcript);
        QFETCH(QString, replaceAway);
        FileHarness h(decoded);
        QVERIFY(h.start());
        if (!replaceAway.isEmpty()) {
            h.controller->addReplacement(replaceAway, QString());
        }
        h.transcriptIs(transcript);
        QVERIFY(h.transcribeFile());
        QCOMPARE(h.controller->status(), KibStatus::notice(QStringLiteral("No speech found")));
        QVERIFY(h.pasteboard.writes.isEmpty());
        QVERIFY(h.controller->history().isEmpty());
        // The notice clears itself within two seconds, with no further input.
        h.clock.advance(2.0);
        QCOMPARE(h.controller->status(), KibStatus::idle());
    }

    void stockPhraseOfALongLoudFileStands()
    {
        // The counterpart of the rejected rows: the same phrase is dropped at 1.5 seconds and kept
        // at 2.5 seconds of equal loudness.
        FileHarness h(speechSamples(2.5));
        QVERIFY(h.start());
        h.transcriptIs(QStringLiteral("Thank you."));
        QVERIFY(h.transcribeFile());
        QCOMPARE(h.controller->status(), KibStatus::idle());
        QCOMPARE(h.controller->history().size(), 1);
    }

    void failuresShowTheirText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("file cannot be opened") << "decode";
        QTest::newRow("transcriber fails") << "transcribe";
    }
    void failuresShowTheirText()
    {
        QFETCH(QString, failure);
        FileHarness h;
        QVERIFY(h.start());
        QString expected;
        if (failure == QStringLiteral("decode")) {
            h.files.script.openError = QStringLiteral("Invalid data found when processing input");
            // The expected text comes from running the real decoder against the same scripted
            // failure, so the test does not repeat its wording. If nothing were thrown, the
            // expectation would stay empty and the check for the transcriber's message below would
            // fail.
            try {
                (void)AudioFileDecoder(h.files).decodeAssetAudio(kFile);
            } catch (...) {
                expected = describeError(std::current_exception());
            }
        } else {
            h.failTranscriptions(QStringLiteral("the decoder ran out of memory"));
        }
        QVERIFY(h.transcribeFile());
        QVERIFY(h.controller->status().is(KibStatus::Kind::error));
        if (!expected.isEmpty()) {
            QCOMPARE(h.controller->status().text(), expected);
        } else {
            QVERIFY2(h.controller->status().text().contains(QStringLiteral("the decoder ran out of memory")),
                     qPrintable(h.controller->status().text()));
        }
        QVERIFY(h.pasteboard.writes.isEmpty());
        QVERIFY(h.controller->history().isEmpty());
    }

    // The transcription watchdog gives up after 60 seconds and shows its message. The file's
    // result that comes later still replaces it and is delivered, unless a new take has begun
    // meanwhile: then it goes into the history only, and the take keeps the status.
    void lateResult_data()
    {
        QTest::addColumn<bool>("takeStarted");
        QTest::newRow("delivered after the watchdog") << false;
        QTest::newRow("a new take is listening") << true;
    }
    void lateResult()
    {
        QFETCH(bool, takeStarted);
        FileHarness h;
        QVERIFY(h.start());
        auto gate = std::make_shared<TestGate>();
        // The pipelines exist once the harness has started, so the gate is put on each of them
        // before the file reaches transcription.
        for (const auto& pipeline : h.package.pipelines()) {
            pipeline->gate = gate;
        }
        h.transcriptIs(QStringLiteral("late words"));
        h.controller->transcribeFile();
        // The clock may move on only after the transcription is held at the gate; otherwise the
        // minute could pass while the file is still being decoded.
        QVERIFY(h.runUntil([&] { return gate->reachedCount() > 0; }));
        QCOMPARE(h.controller->status(), KibStatus::transcribing(QStringLiteral("Transcribing file…")));
        h.clock.advance(60.0);
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        if (takeStarted) {
            h.pressToggle();
            QCOMPARE(h.controller->status(), KibStatus::listening());
        }
        gate->open();
        // The status has already left transcribing through the watchdog, so the new history entry
        // is what marks the arrival of the late result.
        QVERIFY(h.runUntil([&] { return h.controller->history().size() == 1; }));
        h.clock.runPending();
        QCOMPARE(h.controller->history().first().text, QStringLiteral("late words"));
        QCOMPARE(h.controller->lastTranscript(), QStringLiteral("late words"));
        if (takeStarted) {
            QCOMPARE(h.controller->status(), KibStatus::listening());
            // The clipboard and the windows stay untouched while the take is listening, though the
            // last transcript is updated in both cases.
            QVERIFY(h.pasteboard.writes.isEmpty());
            QCOMPARE(h.mainWindow.shows, 0);
            h.controller->cancelTake();
            h.settle();
            return;
        }
        QCOMPARE(h.controller->status(), KibStatus::idle());
        QCOMPARE(h.pasteboard.writes, QStringList{QStringLiteral("late words")});
        QCOMPARE(h.controller->mainSection(), MainWindowSection::history);
        QCOMPARE(h.mainWindow.shows, 1);
    }
};

QTEST_MAIN(TestFileTranscription)
#include "test_file_transcription.moc"
