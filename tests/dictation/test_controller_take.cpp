#include "DictationHarness.h"

#include "core/KibError.h"
#include "dictation/history/HistoryEntry.h"

#include <QScopeGuard>
#include <QThreadPool>

using Outcome = InsertionOutcome;

namespace {

// Where the text can end up. Each value picks both a setup step and the expected results in
// roadOfOneToggleTake: copiedOnly takes the editor's windows away, targetChanged brings the
// browser to the front in mid-take, and notTrusted withdraws the Accessibility permission.
enum class Target { pasted, copiedOnly, targetChanged, notTrusted };

// One toggle take: 1.5 s of speech transcribed as "Hello world.", unless the road says otherwise.
struct Road {
    // The test derives the expected history duration from this count at 16000 samples a second, so
    // 1.5 s means 24000 samples.
    std::vector<float> samples = speechSamples(1.5);
    // An empty list and a list holding one empty string are different cases: {} makes the
    // transcriber fail, while {""} makes it succeed without any text.
    QStringList reply{"Hello world."};  // empty: the transcription fails
    // Rows whose take is discarded keep this default, so pasted alone does not mean that a paste
    // is expected; the pasteboard field must be filled as well.
    Target target = Target::pasted;
    // A closing notice such as "Copied" is the last element here, because the list is compared
    // before the clock moves on.
    QStringList statuses{};      // from listening to rest, before any notice clears
    QString pasteboard{};        // what ended on the pasteboard; empty: nothing
    QString takeNotice{};        // the take notice shown; empty: none
    // True in the rows that reached the transcriber and got no text to insert. Takes refused
    // before that, as too short or silent, offer no retry, and neither do the "Copied" notices.
    bool noticeRetry = false;
    int historyEntries = 0;
    QString discard{};           // the discard reason logged; empty: none
    // No row overrides this, which makes it a rule of the table: a take that fails or is discarded
    // still has to give the media back.
    QStringList media{"pause", "resume settle"};  // what media control was asked, in order
};

}  // namespace

// QTest keeps the values of a data column in QVariant, so both types are declared to Qt's
// meta-type system. The macro has to stand at global scope, after the full definition of Road.
Q_DECLARE_METATYPE(Road)
Q_DECLARE_METATYPE(RecordingWindowStyle)

class TestControllerTake : public QObject {
    Q_OBJECT

private slots:
    // The rows use designated initializers, which must follow the order in which Road declares its
    // fields. Moving a field there breaks the rows here at compile time. A row names just what
    // differs from a plain pasted take.
    void roadOfOneToggleTake_data()
    {
        QTest::addColumn<Road>("road");
        QTest::newRow("pasted") << Road{.statuses = {"Listening…", "Transcribing…", "Idle"},
                                        .pasteboard = "Hello world.",
                                        .historyEntries = 1};
        QTest::newRow("copied only") << Road{.target = Target::copiedOnly,
                                             .statuses = {"Listening…", "Transcribing…", "Copied"},
                                             .pasteboard = "Hello world.",
                                             .takeNotice = "Copied",
                                             .historyEntries = 1};
        // The text is on the pasteboard but no paste key is sent. It is offered in the
        // recovered-dictation window instead, which is why the row ends at "Idle" without a take
        // notice.
        QTest::newRow("target changed") << Road{.target = Target::targetChanged,
                                                .statuses = {"Listening…", "Transcribing…", "Idle"},
                                                .pasteboard = "Hello world.",
                                                .historyEntries = 1};
        QTest::newRow("accessibility not granted")
            << Road{.target = Target::notTrusted,
                    .statuses = {"Listening…", "Transcribing…", "Copied. Allow Accessibility to paste automatically."},
                    .pasteboard = "Hello world.",
                    .takeNotice = "Copied. Allow Accessibility to paste automatically.",
                    .historyEntries = 1};
        // The queued "Hello." is bait: if the 0.3 s take went on to the transcriber, the text
        // would turn up in the pasteboard and the history. "Transcribing…" is missing from the
        // statuses for the same reason.
        QTest::newRow("too short") << Road{.samples = speechSamples(0.3),
                                           .reply = {"Hello."},
                                           .statuses = {"Listening…", "Error: No speech detected."},
                                           .takeNotice = "No speech detected.",
                                           .discard = "tooShort"};
        // This take is as long as the default one, so its length cannot be what ends it; the
        // silence is. The queued reply must again stay unused.
        QTest::newRow("nothing heard") << Road{.samples = silentSamples(1.5),
                                               .reply = {"Hello."},
                                               .statuses = {"Listening…", "Nothing heard"},
                                               .takeNotice = "Nothing heard",
                                               .discard = "noSpeechEnergy"};
        // The transcriber already drops the stock phrase of a short chunk; the take ends the same.
        QTest::newRow("stock phrase from a short take is dropped")
            << Road{.reply = {"Thank you."},
                    .statuses = {"Listening…", "Transcribing…", "Nothing heard"},
                    .takeNotice = "Nothing heard",
                    .noticeRetry = true,
                    .discard = "emptyTranscript"};
        // The counterpart of the row before: the same phrase, but 2.0 s of speech instead of 1.5
        // s, and now it counts as dictated text.
        QTest::newRow("stock phrase from a long loud take is kept")
            << Road{.samples = speechSamples(2.0),
                    .reply = {"Thank you."},
                    .statuses = {"Listening…", "Transcribing…", "Idle"},
                    .pasteboard = "Thank you.",
                    .historyEntries = 1};
        // The transcriber succeeds but returns nothing, which ends exactly like the dropped stock
        // phrase, down to the logged reason and the offered retry.
        QTest::newRow("empty transcript") << Road{.reply = {""},
                                                  .statuses = {"Listening…", "Transcribing…", "Nothing heard"},
                                                  .takeNotice = "Nothing heard",
                                                  .noticeRetry = true,
                                                  .discard = "emptyTranscript"};
        // The status carries the transcriber's own error text, while the take notice shows a fixed
        // sentence. The two are therefore expected to differ.
        QTest::newRow("failed") << Road{.samples = speechSamples(0.8),
                                        .reply = {},
                                        .statuses = {"Listening…", "Transcribing…", "Error: decoder broke"},
                                        .takeNotice = "Transcription failed.",
                                        .noticeRetry = true,
                                        .discard = "transcribeFailed"};
    }

    void roadOfOneToggleTake()
    {
        // One body serves all rows, so the expectations that are not columns are worked out from
        // the target, the pasteboard text and the history count. A new kind of row may need those
        // conditions extended.
        QFETCH(Road, road);
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        if (road.reply.isEmpty()) {
            h.failTranscriptions(QStringLiteral("decoder broke"));
        } else {
            h.reply(road.reply);
        }
        // Only conditions that hold from before the press are set here. The targetChanged case
        // stays empty because its change has to happen while the take is listening.
        switch (road.target) {
        case Target::pasted:
            break;
        case Target::copiedOnly:
            // An application without a readable window gets the pasteboard only.
            h.accessibility.app(DictationHarness::editor().pid).windowCount = 0;
            break;
        case Target::targetChanged:
            break;
        case Target::notTrusted:
            h.accessibility.trusted = false;
            break;
        }

        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        // The switch falls between the start and the stop, so the take begins over the editor and
        // ends over the browser. Made before the press, it would not be a change during the take.
        if (road.target == Target::targetChanged) {
            h.workspace.bringToFront(DictationHarness::browser());
        }
        h.stopAndFinish(road.samples);

        // This comes straight after the take and before the clock is advanced at the end, because
        // the advance adds the return from a notice to the list.
        QCOMPARE(h.statuses, road.statuses);
        QCOMPARE(h.pasteboard.text(), road.pasteboard);
        // One paste is posted only if the target can take it and there is text. "Too short" has
        // the target pasted but an empty pasteboard, so it expects 0; "copied only" has text but
        // another target, so it also expects 0.
        QCOMPARE(h.keyEvents.posted.size(), road.target == Target::pasted && !road.pasteboard.isEmpty() ? 1 : 0);
        QCOMPARE(h.controller->history().size(), road.historyEntries);
        // The 2 fits because both texts that reach the history, "Hello world." and "Thank you.",
        // have two words. A row with a longer text needs its own count.
        QCOMPARE(h.controller->lifetimeStats().words, road.historyEntries == 0 ? 0 : 2);
        if (road.historyEntries > 0) {
            // The entry names the application in front when the take stopped.
            const HistoryEntry& entry = h.controller->history().first();
            QCOMPARE(entry.text, road.pasteboard);
            QCOMPARE(entry.appName, road.target == Target::targetChanged ? QStringLiteral("Browser") : QStringLiteral("Editor"));
            // For the default samples this is 24000 / 16000 = 1.5, and for the long stock phrase
            // 32000 / 16000 = 2.0. Both can be represented exactly as a double.
            QCOMPARE(entry.durationSeconds, static_cast<double>(road.samples.size()) / 16000);
            QCOMPARE(h.controller->lastTranscript(), road.pasteboard);
        }
        if (road.takeNotice.isEmpty()) {
            QVERIFY(h.takeNotice->shown.isEmpty());
        } else {
            // Exactly one notice may appear, even where a status message is shown as well, and it
            // is placed at the frame of the pill.
            QCOMPARE(h.takeNotice->shown.size(), 1);
            QCOMPARE(h.takeNotice->shown[0].message, road.takeNotice);
            QCOMPARE(h.takeNotice->shown[0].showsRetry, road.noticeRetry);
            QCOMPARE(h.takeNotice->shown[0].anchor, h.hud->frame);
        }
        // The recovered window is only for text that lost its target. Text that was merely copied,
        // for want of a window or of permission, is announced by the notice and not offered here.
        QCOMPARE(h.recovered->shownTexts,
                 road.target == Target::targetChanged ? QStringList{"Hello world."} : QStringList{});
        QCOMPARE(h.media->calls, road.media);
        // Both cues are expected in every row: the finish cue belongs to the stop of a listening
        // take, whether or not a transcript follows.
        QCOMPARE(h.cues.played, (QStringList{"start", "finish"}));
        // A take that delivered text must log no discard at all, whereas a discarded one must name
        // its own reason.
        if (road.discard.isEmpty()) {
            QVERIFY(!log->contains(QStringLiteral("discard reason=")));
        } else {
            QVERIFY2(log->contains(QStringLiteral("discard reason=") + road.discard), qPrintable(log->lines().join('\n')));
        }
        QVERIFY(log->contains(QStringLiteral("take audio seconds=")));
        QVERIFY(log->contains(QStringLiteral("toggle press: start")));
        QVERIFY(log->contains(QStringLiteral("toggle press: stop")));
        // What the user dictated must stay out of the log, on the failing and discarding roads
        // too. An empty reply is skipped because it has no text that could show up there.
        for (const QString& text : road.reply) {
            if (!text.isEmpty()) {
                QVERIFY2(!log->mentions(text), "a transcript reached the log");
            }
        }

        // Every short notice returns to idle by itself.
        h.clock.advance(2.0);
        // Only the notice kind is ruled out here. The rows that end in an error do not say how
        // long that error stays.
        QVERIFY(!h.controller->status().is(KibStatus::Kind::notice));
    }

    // Pins the exact wording and number formats of the metrics line, so a change of its fields or
    // rounding fails here.
    void takeMetricsLine()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        h.reply({"Hello world."});
        h.pressToggle();
        // The audio arrives 30.5 ms after the press, and the line reports 30. The clock stands
        // still during the press itself, which gives the 0 for the engine.
        h.clock.advance(0.0305);
        // 24000 samples at 16000 a second are the 1.5 seconds of the line. The root mean square of
        // a constant 0.25 is 0.25 itself, printed as 0.2500.
        h.stopAndFinish(std::vector<float>(24000, 0.25f));
        QVERIFY2(log->contains(QStringLiteral(
                     "take audio seconds=1.5 pressToEngineMs=0 pressToFirstAudioMs=30 leadRMS=0.2500 device=Default")),
                 qPrintable(log->lines().join('\n')));
    }

    void replacementsApplyAndCanEmptyATranscript()
    {
        DictationHarness h;
        QVERIFY(h.start());
        // The rules come from the vocabulary document at launch.
        h.controller.reset();
        // The file is written while no controller exists, so a running one can neither miss the
        // rule nor overwrite the file. The second start creates the controller that reads it.
        QFile file(h.folder.filePath(QStringLiteral("vocabulary.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The rule is written in lower case and has to match the "Um." of the reply. With the word
        // gone at most a full stop is left, and that must count as nothing heard.
        file.write(R"({"replacements":[{"from":"um","id":"6F1E5B2C-1D3A-4C55-9A77-5A0B9E0C1D11","to":""}],"words":[]})");
        file.close();
        QVERIFY(h.start());

        h.reply({"Um."});
        h.pressToggle();
        h.stopAndFinish(speechSamples(1.5));
        QCOMPARE(h.statuses.last(), QStringLiteral("Nothing heard"));
        // A transcript emptied by the rules leaves neither a history entry nor counted words, just
        // like one that arrived empty.
        QVERIFY(h.controller->history().isEmpty());
        QCOMPARE(h.controller->lifetimeStats().words, 0);
    }

    // Each take is handed the words as they are then, whichever way they changed since the last.
    void eachTakeHasTheCustomWordsAsTheyAreThen()
    {
        DictationHarness h;
        const auto tokenizer = std::make_shared<FakeTokenizer>();
        // The script is set before the start because the pipeline is made when the model loads.
        // Without a tokenizer the words could not be turned into prompt tokens.
        h.package.setPipelineScript(
            {.prepare = [tokenizer](RecordingSpeechPipeline& pipeline) { pipeline.setTokenizer(tokenizer); }});
        QVERIFY(h.start());
        // Dictates one take and returns the prompt that went with its last transcription call.
        // Each token is read back as one character, and a call without prompt tokens yields an
        // empty string.
        const auto promptOfATake = [&h] {
            h.dictate({"Hello."});
            const auto calls = h.package.pipelines().last()->calls();
            QString prompt;
            for (const int token : calls.last().options.promptTokens.value_or(std::vector<int>{})) {
                prompt += QChar(token);
            }
            return prompt;
        };
        QCOMPARE(promptOfATake(), QString());
        h.controller->addVocabularyWord(QStringLiteral("Anya"));
        // The expected prompt starts with a space and joins the words with a comma and a space, so
        // a second word gives " Anya, Kib".
        QCOMPARE(promptOfATake(), QStringLiteral(" Anya"));
        h.controller->addVocabularyWord(QStringLiteral("Kib"));
        QCOMPARE(promptOfATake(), QStringLiteral(" Anya, Kib"));
        // The words keep the order in which they were added, so the first one is "Anya" and "Kib"
        // is left.
        h.controller->removeVocabularyWord(h.controller->vocabularyWords().first().id);
        QCOMPARE(promptOfATake(), QStringLiteral(" Kib"));
        // An edit in the Vocabulary section.
        QList<VocabularyWord> edited = h.controller->vocabularyWords();
        edited.first().text = QStringLiteral("QCoro");
        // The edit is made on a copy and handed back as a whole list, the third way of changing
        // the words after adding and removing one.
        h.controller->setVocabularyWords(edited);
        QCOMPARE(promptOfATake(), QStringLiteral(" QCoro"));
    }

    // The replacement pass runs on a pooled worker: with every worker held, the transcript waits
    // for one while the main thread goes on (here: its watchdog), and what it finds then is
    // pasted, or dropped when the take was abandoned meanwhile.
    void replacementsWaitForAWorkerWhileTheMainThreadGoesOn_data()
    {
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("pasted once a worker is free") << false;
        QTest::newRow("dropped when the take was abandoned meanwhile") << true;
    }

    void replacementsWaitForAWorkerWhileTheMainThreadGoesOn()
    {
        QFETCH(bool, abandoned);
        // Captures from before the start here, since the watchdog and discard lines are looked for
        // throughout the test.
        ScopedLogCapture log;
        DictationHarness h;
        QVERIFY(h.start());
        h.controller->addReplacement(QStringLiteral("gonna"), QStringLiteral("going to"));

        QThreadPool* pool = QThreadPool::globalInstance();
        auto held = std::make_shared<TestGate>();
        // One blocking task for each thread the pool may have. With one task fewer a worker would
        // stay free and the replacement pass would run at once.
        const int workers = pool->maxThreadCount();
        for (int i = 0; i < workers; ++i) {
            // Each task holds its own reference to the gate, so the gate lives until the last
            // worker has left it.
            pool->start([held] { held->pass(); });
        }
        // Queuing the tasks is not enough: the transcript must not come before every worker is
        // really stuck in the gate.
        QVERIFY(held->waitUntilReached(workers));
        // A failing QVERIFY returns from the function, and the global pool would then stay blocked
        // for the tests after this one. The guard opens the gate on every way out and waits for
        // the workers; on the normal way the gate is opened a second time.
        const auto letGo = qScopeGuard([&] {
            held->open();
            pool->waitForDone();
        });

        h.reply({"I'm gonna go."});
        h.pressToggle();
        h.hear(speechSamples(1.5));
        // The take is stopped by a bare press instead of stopAndFinish, because it cannot finish
        // while the workers are held.
        h.controller->handleTogglePress();
        // Once the call is counted the transcriber has been asked, so what holds the take up from
        // here on is the missing worker and not a late request.
        QVERIFY(h.clock.runUntil([&] { return h.package.pipelines().first()->callCount() > 0; }));
        // The transcript comes back from its own thread and then waits for a worker.
        QVERIFY(!h.clock.runUntil([&] { return !h.controller->lastTranscript().isEmpty(); }, 0.5));
        QCOMPARE(h.controller->status().menuText(), QStringLiteral("Transcribing…"));
        if (abandoned) {
            // Just past the 60 s limit of the watchdog. That the watchdog fires at all shows that
            // the main thread is not blocked by the waiting replacement pass.
            h.clock.advance(60.1);
            QVERIFY(log->contains(QStringLiteral("watchdog: transcribing for 60s, abandoning the take")));
        }

        // In the abandoned row the result arrives only now, after its take was given up, and has
        // to be logged as a discard instead of being pasted.
        held->open();
        if (abandoned) {
            QVERIFY(h.clock.runUntil(
                [&] { return log->contains(QStringLiteral("discard reason=arrivedAfterAbandon")); }));
            // Runs what is still queued on the main thread, so that a late transcript slipping
            // through would be seen by the checks that follow.
            h.clock.runPending();
            QVERIFY(h.controller->lastTranscript().isEmpty());
            QVERIFY(h.controller->history().isEmpty());
            return;
        }
        QVERIFY(h.settle());
        QCOMPARE(h.controller->lastTranscript(), QStringLiteral("I'm going to go."));
        QCOMPARE(h.controller->history().size(), 1);
    }

    // A hold shorter than 0.25 s counts as a slip: it ends without the finish cue or a transcript,
    // and the media resumes at once. A longer one ends like a toggled take, even if listening
    // began only after the release.
    void holdToTalk_data()
    {
        QTest::addColumn<double>("releaseAfter");
        QTest::addColumn<bool>("releaseBeforeListening");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("cues");
        QTest::addColumn<QStringList>("media");
        QTest::newRow("held and released") << 1.5 << false << QStringList{"Listening…", "Transcribing…", "Idle"}
                                           << QStringList{"start", "finish"}
                                           << QStringList{"pause", "resume settle"};
        QTest::newRow("released within 0.25 s while listening") << 0.2 << false << QStringList{"Listening…", "Idle"}
                                                                 << QStringList{"start"}
                                                                 << QStringList{"pause", "resume now"};
        // The pause was already asked for while the start was waiting, so the resume is needed
        // although the take never listened.
        QTest::newRow("released within 0.25 s before listening") << 0.2 << true << QStringList{} << QStringList{}
                                                                  << QStringList{"pause", "resume now"};
        // Stopped as soon as it listens, before any audio came in.
        QTest::newRow("released after 0.25 s before listening")
            << 0.4 << true << QStringList{"Listening…", "Error: No speech detected."}
            << QStringList{"start", "finish"} << QStringList{"pause", "resume settle"};
    }

    void holdToTalk()
    {
        QFETCH(double, releaseAfter);
        QFETCH(bool, releaseBeforeListening);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, cues);
        QFETCH(QStringList, media);
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        if (releaseBeforeListening) {
            // The start waits for the microphone prompt, so the release comes first.
            h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        }
        // The monitor's callbacks stand for the key going down and up. The queued work has to run
        // after each of them, as the controller acts on it in a later turn.
        h.monitor.onHoldDown();
        h.clock.runPending();
        // In the rows where the release comes first, nothing listens yet and these samples reach
        // no take. That is why the last row ends with "No speech detected."
        h.hear(speechSamples(1.5));
        h.clock.advance(releaseAfter);
        h.monitor.onHoldUp();
        h.clock.runPending();
        if (releaseBeforeListening) {
            // The permission is given only after the release, so the start goes on with a hold
            // that is already over.
            h.microphone.answer(true);
        }
        h.settle();

        QCOMPARE(h.statuses, statuses);
        QCOMPARE(h.cues.played, cues);
        QCOMPARE(h.media->calls, media);
        // The rows need no column for the history: an entry is expected exactly where the take got
        // as far as transcribing.
        QCOMPARE(h.controller->history().size(), statuses.contains("Transcribing…") ? 1 : 0);
        // The hold is over: the next hold press starts a take again.
        h.statuses.clear();
        // Any state left over from the finished hold, such as a pending start or release, would
        // make this press be refused or end at once.
        h.monitor.onHoldDown();
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());
    }

    void cancelEndsWithoutCueOrTranscript()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.pressToggle();
        // Two seconds of speech would be enough for a transcript, so its absence is due to the
        // cancel alone.
        h.hear(speechSamples(2));
        h.monitor.onCancel();
        h.clock.runPending();
        QCOMPARE(h.statuses, (QStringList{"Listening…", "Idle"}));
        QCOMPARE(h.cues.played, QStringList{"start"});
        QCOMPARE(h.media->calls, (QStringList{"pause", "resume now"}));
        QVERIFY(h.takeNotice->shown.isEmpty());
        // A cancelled take is not kept for a retry either; the user gave it up.
        QVERIFY(!h.controller->canRetryLastTake());
        QCOMPARE(h.hud->calls.last(), QStringLiteral("hide"));
    }

    void failedCaptureStartShowsItsError()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.audioInput.script.startError = QStringLiteral("The microphone is busy.");
        h.pressToggle();
        // The single status is the error. Listening must not be reported before the capture has
        // really started, and the start cue must not sound.
        QCOMPARE(h.statuses.size(), 1);
        QVERIFY(h.controller->status().is(KibStatus::Kind::error));
        QVERIFY(h.cues.played.isEmpty());
        // Nothing was paused yet, so nothing is resumed.
        QVERIFY(h.media->calls.isEmpty());
        // The start is over: the next press is accepted.
        h.audioInput.script.startError.reset();
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
    }

    void deniedMicrophoneOpensSetup()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.microphone.current = platform::MicrophoneAuthorizationStatus::denied;
        h.pressToggle();
        // The denied permission is settled before the capture: the setup window opens, the stream
        // is never started and the media is not touched.
        QCOMPARE(h.controller->status(), KibStatus::error(KibError::microphoneDenied().errorDescription()));
        QCOMPARE(h.setupWindow.shows, 1);
        QVERIFY(!h.audioInput.lastStream().calls().contains(QStringLiteral("start")));
        QVERIFY(h.media->calls.isEmpty());
    }

    void pillAndCancelHintWhileListening()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.pressToggle();
        const ListeningHUDModel& model = h.hud->model();
        QCOMPARE(model.deviceName(), QStringLiteral("Default"));
        QCOMPARE(model.stopHint(), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(model.cancelHint(), QStringLiteral("esc"));
        QVERIFY(model.showsCancelHint());
        QVERIFY(h.monitor.cancelRegistered());
        QCOMPARE(h.hud->calls, QStringList{"present classic"});

        // One level stands for 1024 samples. These 2048 silent samples give two levels of 0, and
        // the next 0.064 s of speech, 0.064 * 16000 = 1024 samples, give one of 1.
        h.hear(std::vector<float>(2048, 0.0f));
        h.hear(speechSamples(0.064));
        // The levels reach the model with the passing of time and not with the samples, so the
        // clock has to move before they are compared.
        h.clock.advance(0.1);
        QCOMPARE(model.levels(), (QList<float>{0.0f, 0.0f, 1.0f}));

        h.reply({"Hello world."});
        h.stopAndFinish(speechSamples(1));
        // The cancel key is taken only while a take listens and has to be given back afterwards,
        // or it would stay captured for other applications.
        QVERIFY(!h.monitor.cancelRegistered());
        QCOMPARE(h.hud->calls, (QStringList{"present classic", "phase Writing…", "hide"}));
    }

    void statusSetterEdges()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.pressToggle();
        // Listening again republishes and does nothing more.
        h.controller->setStatus(KibStatus::listening(), true);
        // The repeated status is reported to observers again, but the start cue is not played
        // twice and the pill is not presented twice.
        QCOMPARE(h.statuses, (QStringList{"Listening…", "Listening…"}));
        QCOMPARE(h.cues.played, QStringList{"start"});
        QCOMPARE(h.hud->calls, QStringList{"present classic"});

        // Leaving listening without the cue hides the pill as part of leaving, not as a stray.
        ScopedLogCapture log;
        h.controller->setStatus(KibStatus::error(QStringLiteral("boom")), false);
        QCOMPARE(h.hud->calls.last(), QStringLiteral("hide"));
        // The line is meant for a pill that is still up when it should be gone already, so an
        // orderly exit from listening must not write it.
        QVERIFY(!log->contains(QStringLiteral("pill hidden on")));
        QCOMPARE(h.cues.played, QStringList{"start"});
        QVERIFY(!h.monitor.cancelRegistered());
    }

    void pillHiddenLogOnlyForAVisiblePill_data()
    {
        QTest::addColumn<RecordingWindowStyle>("style");
        QTest::addColumn<bool>("logged");
        QTest::newRow("classic") << RecordingWindowStyle::classic << true;
        // Without a pill there is nothing to hide when the error comes, so the same failure must
        // leave no line in the log.
        QTest::newRow("no pill") << RecordingWindowStyle::none << false;
    }

    void pillHiddenLogOnlyForAVisiblePill()
    {
        QFETCH(RecordingWindowStyle, style);
        QFETCH(bool, logged);
        DictationHarness h;
        QVERIFY(h.start());
        // The style is chosen before the press, since the pill is presented when listening begins.
        h.controller->setRecordingWindowStyle(style);
        ScopedLogCapture log;
        h.failTranscriptions(QStringLiteral("decoder broke"));
        h.pressToggle();
        h.stopAndFinish(speechSamples(1));
        QCOMPARE(log->contains(QStringLiteral("pill hidden on error")), logged);
        QVERIFY(!h.hud->isPanelVisible());
    }

    void silenceStopsTheTakeAfter30Seconds()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        h.hear(speechSamples(1.5));
        h.hear(silentSamples(1));
        h.clock.advance(20);
        h.hear(speechSamples(0.064));  // speech restarts the count
        h.clock.advance(0.1);
        h.hear(silentSamples(0.1));
        // Since the last speech the advances add up to 0.1 + 29.5 = 29.6 s, just short of the
        // limit. Counted from the first silence it would be about 50 s, so still listening here
        // proves that the short speech restarted the count.
        h.clock.advance(29.5);
        QCOMPARE(h.controller->status(), KibStatus::listening());
        // Now 30.6 s have passed since the last speech. The take ends as if it had been stopped by
        // hand, and what was said is transcribed.
        h.clock.advance(1);
        h.settle();
        QCOMPARE(h.statuses, (QStringList{"Listening…", "Transcribing…", "Idle"}));
        QCOMPARE(h.controller->history().size(), 1);
    }

    void autoStopSwitchedOffKeepsListening()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.controller->setAutoStopOnSilence(false);
        h.pressToggle();
        // Well beyond the 30 s after which a take without speech would otherwise stop.
        h.clock.advance(45);
        QCOMPARE(h.controller->status(), KibStatus::listening());
    }

    void refusedPressesAnswerWithTinkAtMostFourTimesASecond()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        // The gate keeps the take in transcription for as long as the test needs a busy
        // controller.
        auto gate = h.takeStuckInTranscription();
        QCOMPARE(h.controller->status(), KibStatus::transcribing(QStringLiteral("Transcribing…")));
        // The start and finish cues of the stuck take would otherwise be mixed with the answers to
        // the refused presses.
        h.cues.played.clear();

        h.controller->handleTogglePress();
        h.clock.advance(0.1);
        h.controller->handleTogglePress();
        h.clock.advance(0.2);
        h.controller->handleHoldPress();
        // The three presses come at 0, 0.1 and 0.3 s. The second falls within 0.25 s of the first
        // sound and stays silent, while the third is far enough away, so there are two sounds. A
        // hold press shares this limit with the toggle.
        QCOMPARE(h.cues.played, (QStringList{"Tink@0.35", "Tink@0.35"}));
        QVERIFY(log->contains(QStringLiteral("toggle press ignored: transcribing")));
        QVERIFY(log->contains(QStringLiteral("hold press ignored: transcribing")));

        // The take is let go and finished before the harness is torn down, so no thread is left
        // waiting at the gate.
        gate->open();
        QVERIFY(h.settle());
    }

    void missingTinkBeeps()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.cues.systemSoundsExist = false;
        h.pressToggle();
        // A hold press during a toggled take is refused, and the refusal must be audible: the
        // named sound is tried first and the beep follows when it is missing.
        h.controller->handleHoldPress();
        QCOMPARE(h.cues.played, (QStringList{"start", "Tink@0.35", "beep"}));
    }

    void pressesRefusedWhileStartingOrResuming()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        // The unanswered permission prompt holds the start open, so the second press meets a take
        // that is neither idle nor listening.
        h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        h.pressToggle();
        h.pressToggle();
        QVERIFY(log->contains(QStringLiteral("toggle press ignored: starting")));
        h.microphone.answer(true);
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());

        // With the resume hanging, the finished take still occupies the controller. A new press
        // has to wait, or its pause would overlap with the resume of the take before.
        h.media->hangResumes = true;
        h.reply({"Hello world."});
        h.stopAndFinish(speechSamples(1.5));
        h.pressToggle();
        QVERIFY(log->contains(QStringLiteral("toggle press ignored: resuming")));
        h.media->releaseResumes();
        h.clock.runPending();
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
    }

    void mediaPausedByATakeIsResumedAfterPausingIsSwitchedOff()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        // The setting changes after the take has paused the media. The resume must follow from
        // what this take did and not from the present setting, or the media would stay paused.
        h.controller->setPauseMediaWhileDictating(false);
        QCOMPARE(h.defaults.boolValue(QStringLiteral("kib.pauseMedia")), false);
        h.stopAndFinish(speechSamples(1.5));
        QCOMPARE(h.media->calls, (QStringList{"pause", "resume settle"}));
        QVERIFY(!h.media->isHolding());
    }

    void modelNotReadyHoldsTheTake()
    {
        DictationHarness h;
        auto gate = std::make_shared<TestGate>();
        // The script is filled by position: the gate that holds the load, no error, and the
        // preparation that queues the reply. The reply is queued there because the pipeline does
        // not exist before the load gets through.
        h.package.setPipelineScript(
            {gate, std::nullopt, [](RecordingSpeechPipeline& pipeline) { pipeline.queueReply({"Hello world."}); }});
        QVERIFY(h.start(false));
        h.clock.runPending();
        // Drops the statuses of the launch, so the list starts with the take.
        h.statuses.clear();
        h.pressToggle();
        QCOMPARE(h.hud->model().deviceName(), QStringLiteral("Loading model…"));
        h.hear(speechSamples(1.5));
        h.controller->handleTogglePress();
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::transcribing(QStringLiteral("Loading model…")));
        // The media stays paused while the take waits for the model, and the resume follows only
        // when the take has really ended.
        QCOMPARE(h.media->calls, QStringList{"pause"});
        QCOMPARE(h.cues.played, (QStringList{"start", "finish"}));
        // A held take is still on its way, so it cannot be offered for a retry yet.
        QVERIFY(!h.controller->canRetryNow());

        // The held take is transcribed as soon as the model is there.
        gate->open();
        // The load finishes on its own thread. Waiting for the model first makes sure that settle
        // then covers the transcription of the held take.
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
        QVERIFY(h.settle());
        // The load's own phase reports may come in between; the take's statuses are these.
        h.statuses.removeIf([](const QString& status) { return status.startsWith(QLatin1String("Loading: ")); });
        QCOMPARE(h.statuses, (QStringList{"Listening…", "Loading model…", "Transcribing…", "Idle"}));
        QCOMPARE(h.pasteboard.text(), QStringLiteral("Hello world."));
        QCOMPARE(h.media->calls, (QStringList{"pause", "resume settle"}));
    }

    // After a failed load no load runs: the stopped take starts the load it waits for, which
    // transcribes it, or ends it at once with the load's error text.
    void takeAfterAFailedLoadStartsTheLoad_data()
    {
        QTest::addColumn<bool>("loadsNow");
        QTest::newRow("the model loads now") << true;
        QTest::newRow("the load fails again") << false;
    }
    void takeAfterAFailedLoadStartsTheLoad()
    {
        QFETCH(bool, loadsNow);
        DictationHarness h;
        h.package.setPipelineScript({.error = QStringLiteral("the model files are damaged")});
        QVERIFY(h.start(false));
        QVERIFY(h.clock.runUntil([&] { return h.controller->status().is(KibStatus::Kind::error); }));
        // Kept so that the second failure can be compared with the first as a whole, including its
        // text.
        const KibStatus failed = h.controller->status();
        if (loadsNow) {
            // The new script applies to the next load only. The load that has already failed is
            // not repeated until the stopped take asks for one.
            h.package.setPipelineScript(
                {.prepare = [](RecordingSpeechPipeline& pipeline) { pipeline.queueReply({"Hello world."}); }});
        }
        h.pressToggle();
        h.clock.runPending();
        // A failed load does not prevent a take from listening; the missing model matters only
        // after the stop.
        QCOMPARE(h.controller->status(), KibStatus::listening());
        h.hear(speechSamples(1.5));
        h.controller->handleTogglePress();
        // Either end of the load finishes the wait, so the row where it fails again does not run
        // into the timeout.
        QVERIFY(h.clock.runUntil(
            [&] { return h.controller->modelReady() || h.controller->status().is(KibStatus::Kind::error); }));
        QVERIFY(h.settle());
        if (loadsNow) {
            QVERIFY(h.controller->modelReady());
            QCOMPARE(h.pasteboard.text(), QStringLiteral("Hello world."));
            QCOMPARE(h.controller->history().size(), 1);
        } else {
            QCOMPARE(h.controller->status(), failed);
            QVERIFY(!h.controller->modelReady());
            QVERIFY(h.controller->history().isEmpty());
            QVERIFY(h.pasteboard.writes.isEmpty());
        }
    }

    void retryTranscribesTheKeptTakeAgain()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.dictate({"Hello world."});
        QCOMPARE(h.controller->history().size(), 1);
        QVERIFY(h.controller->canRetryNow());

        ScopedLogCapture log;
        // The retry inserts into the application in front at that moment, so the editor is put
        // there explicitly.
        h.workspace.bringToFront(DictationHarness::editor());
        h.reply({"Hello world."});
        // Two requests in one turn: one retry.
        h.controller->retryLastTake();
        h.controller->retryLastTake();
        h.settle();
        QCOMPARE(h.controller->history().size(), 2);
        // The retried take counts like a new one: two words from the first pass and two from the
        // retry.
        QCOMPARE(h.controller->lifetimeStats().words, 4);
        QCOMPARE(h.pasteboard.writes.size(), 2);
        QVERIFY(log->contains(QStringLiteral("retry last take seconds=1.5")));
        // The first request has not yet changed the status when the second comes, so the line
        // reads idle with a kept take. The second is turned away because a retry is already
        // requested.
        QVERIFY(log->contains(QStringLiteral("retry ignored status=idle kept=true")));
        QCOMPARE(h.takeNotice->hides, 1);
    }

    // The retry hands the kept take to the transcription, which must keep it again, so that
    // a long take can be retried once more.
    void aLongTakeCanBeRetriedAgainAndAgain()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        // At 70 s this is far longer than the other takes, so a retry that lost or shortened the
        // kept audio would show in the durations.
        h.stopAndFinish(speechSamples(70));
        QCOMPARE(h.controller->history().size(), 1);

        for (int retry = 0; retry < 2; ++retry) {
            QVERIFY(h.controller->canRetryNow());
            h.reply({"Hello world."});
            h.controller->retryLastTake();
            // The history starts with one entry, so the rounds wait for 2 and then 3 entries.
            QVERIFY(h.clock.runUntil([&] { return h.controller->history().size() == 2 + retry; }));
            h.settle();
        }
        for (const HistoryEntry& entry : h.controller->history()) {
            QCOMPARE(entry.durationSeconds, 70.0);
        }
    }

    void retryOvertakenByAStartInTheSameTurnLeavesTheTakeAlone()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.dictate({"Hello world."});
        // Lets everything from the first take come to rest, so that the press below is not
        // refused.
        h.clock.advance(3.0);

        // A press and a click on Retry in one turn: the press's start runs first.
        h.controller->handleTogglePress();
        h.controller->retryLastTake();
        // Runs the queue twice, because the start and the retry can queue further work for the
        // next turn.
        h.clock.runPending();
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        // An overtaken retry must not hide the pill or stop the stream, which belong to the new
        // take by now.
        QVERIFY(h.hud->isPanelVisible());
        QVERIFY(h.audioInput.lastStream().isRunning());

        h.reply({"Second take."});
        h.stopAndFinish(speechSamples(1.5));
        QCOMPARE(h.pasteboard.text(), QStringLiteral("Second take."));
        // One entry for each spoken take and none for the overtaken retry.
        QCOMPARE(h.controller->history().size(), 2);
    }

    void retryIgnoredWhileBusy()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        // Nothing has been dictated yet, so even an idle controller has nothing to retry.
        h.controller->retryLastTake();
        QVERIFY(log->contains(QStringLiteral("retry ignored status=idle kept=false")));
        h.pressToggle();
        h.controller->retryLastTake();
        QVERIFY(log->contains(QStringLiteral("retry ignored status=listening kept=false")));
    }

    void retryFromTheNoticeOfALaterSilentTake()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.dictate({"Hello world."});
        h.pressToggle();
        h.stopAndFinish(silentSamples(1.5));
        QCOMPARE(h.controller->status(), KibStatus::notice(QStringLiteral("Nothing heard")));
        h.reply({"Hello world."});
        // The silent take is not worth keeping and must not push out the earlier one. Its notice
        // can therefore still retry "Hello world.", which adds the second entry.
        h.takeNotice->onRetry();
        h.settle();
        QCOMPARE(h.controller->history().size(), 2);
    }

    void lostInputTranscribesWhatWasRecorded()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        h.hear(speechSamples(1.5));
        // The stream has to be stopped before the change is announced, so that the controller
        // finds the input really lost when it looks. No stop press follows: the loss itself ends
        // the take.
        h.audioInput.lastStream().setRunning(false);
        QVERIFY(h.audioInput.lastStream().fireConfigurationChange());
        h.settle();
        QCOMPARE(h.statuses, (QStringList{"Listening…", "Transcribing…", "Idle"}));
        QCOMPARE(h.pasteboard.text(), QStringLiteral("Hello world."));
    }

    void recoveredDictationInsertsIntoTheFrontApplication_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("status");
        QTest::newRow("pasted") << true << "Idle";
        QTest::newRow("not trusted") << false << "Copied. Allow Accessibility to paste automatically.";
    }

    void recoveredDictationInsertsIntoTheFrontApplication()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, status);
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        h.workspace.bringToFront(DictationHarness::browser());
        h.stopAndFinish(speechSamples(1.5));
        QCOMPARE(h.recovered->shownTexts, QStringList{"Hello world."});

        // Gives the browser a focused text field, so that Insert has a place to paste into.
        h.accessibility.focusField(DictationHarness::browser().pid, QStringLiteral("AXTextField"), QString(), 0);
        // The permission changes only after the take. The take itself therefore ends in the
        // recovered window in both rows, and the rows differ in the Insert alone.
        h.accessibility.trusted = trusted;
        h.statuses.clear();
        h.recovered->pressInsert();
        h.settle();
        // The insertion needs some time on the clock before its final status is set.
        h.clock.advance(0.5);
        QCOMPARE(h.statuses.last(), status);
        // The result of an Insert is told by the status alone, even when it was only copied. A
        // take without the permission shows a take notice as well.
        QCOMPARE(h.takeNotice->shown.size(), 0);
        // A new take withdraws an offer still on screen.
        h.recovered->show(QStringLiteral("older"), {});
        h.pressToggle();
        QVERIFY(!h.recovered->visible);
    }

    void insertWhileANewTakeListensLeavesThatTakeAlone()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        h.pressToggle();
        h.workspace.bringToFront(DictationHarness::browser());
        h.stopAndFinish(speechSamples(1.5));
        h.accessibility.focusField(DictationHarness::browser().pid, QStringLiteral("AXTextField"), QString(), 0);
        h.clock.advance(2.0);

        // The user clicks Insert and at once holds the chord of the next take: the paste waits
        // for the modifiers to come up while the new take begins.
        bool chordHeld = true;
        // As long as this returns true the modifiers count as held and the paste keeps waiting. It
        // reads the local flag, so clearing the flag below releases the paste.
        h.keyEvents.heldWhile = [&] { return chordHeld; };
        h.recovered->pressInsert();
        h.clock.advance(0.1);
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        chordHeld = false;
        h.clock.advance(0.5);
        // The one posted event is the delayed paste of the first take, which went through although
        // the second take was already listening.
        QCOMPARE(h.keyEvents.posted.size(), 1);

        // When the insertion finishes it must not set its own closing status, hide the pill or
        // stop the stream, because all three belong to the new take.
        QCOMPARE(h.controller->status(), KibStatus::listening());
        QVERIFY(h.hud->isPanelVisible());
        QVERIFY(h.audioInput.lastStream().isRunning());
        h.reply({"Second take."});
        h.stopAndFinish(speechSamples(1.5));
        QCOMPARE(h.pasteboard.text(), QStringLiteral("Second take."));
    }

    void takeStartedFromThisApplicationPastesWhereTheUserWent()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.reply({"Hello world."});
        // The user left the editor for this application's own window and started a take there,
        // then went back to the editor before stopping it.
        platform::RunningApplication own;
        // The process and bundle identifiers are those the workspace reports as its own, which is
        // how the controller can tell that its own window is in front.
        own.pid = h.workspace.ownPid;
        own.bundleIdentifier = h.workspace.ownBundleIdentifier;
        h.workspace.bringToFront(own);
        h.pressToggle();
        h.workspace.bringToFront(DictationHarness::editor());
        h.stopAndFinish(speechSamples(1.5));

        QCOMPARE(h.statuses.last(), QStringLiteral("Idle"));
        // The application in front changed during the take, as in the "target changed" row, yet
        // the text is pasted and nothing is offered for recovery. This application's own window
        // never counts as the target.
        QCOMPARE(h.keyEvents.posted.size(), 1);
        QCOMPARE(h.pasteboard.text(), QStringLiteral("Hello world."));
        QVERIFY(h.recovered->shownTexts.isEmpty());
    }

    void browserHintIsAnchoredAtThePill()
    {
        DictationHarness h;
        QVERIFY(h.start());
        // The hint comes in through a callback and is shown in a later turn, hence the run of the
        // queue. No take is running here, so the pill's frame has to be usable as an anchor even
        // while the pill is not up.
        h.media->onJavaScriptHint({QStringLiteral("com.example.browser"), QStringLiteral("Allow JavaScript")});
        h.clock.runPending();
        QCOMPARE(h.browserHint->messages, QStringList{"Allow JavaScript"});
        QCOMPARE(h.browserHint->lastAnchor, h.hud->frame);
    }
};

// The guiless main creates only a QCoreApplication, so nothing in these tests may open a real
// window or widget. The moc output is included below because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestControllerTake)
#include "test_controller_take.moc"
