#include "ActionHarness.h"

#include "platform/BackgroundWork.h"
#include "platform/Notifications.h"

#include <QScopeGuard>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kQuit = QStringLiteral("com.orvendale.kib.prepareForQuit");
const QString kReopen = QStringLiteral("com.orvendale.kib.recoverOnReopen");

// A take stopped while the model still loads, held for it until the watchdog gives up after
// sixty seconds; the returned gate ends the load.
std::shared_ptr<TestGate> abandonHeldTake(DictationHarness& h, const std::vector<float>& samples)
{
    auto gate = std::make_shared<TestGate>();
    h.package.setPipelineScript({gate, std::nullopt, {}});
    if (!h.start(false)) {
        return nullptr;
    }
    h.clock.runPending();
    h.pressToggle();
    h.hear(samples);
    h.controller->handleTogglePress();
    h.clock.runPending();
    h.clock.advance(60.1);
    return gate;
}

}  // namespace

class TestControllerWatchdogs : public QObject {
    Q_OBJECT

private slots:
    void startGateGivesUpOnAHungStart_data()
    {
        QTest::addColumn<bool>("hold");
        QTest::newRow("toggle") << false;
        QTest::newRow("hold") << true;
    }

    void startGateGivesUpOnAHungStart()
    {
        QFETCH(bool, hold);
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        using Status = platform::MicrophoneAuthorizationStatus;
        // No prompt is open, yet the permission request never answers.
        h.microphone.upcoming = {Status::authorized, Status::authorized, Status::notDetermined};
        h.microphone.holdRequests = true;
        auto press = [&] {
            if (hold) {
                h.monitor.onHoldDown();
            } else {
                h.monitor.onToggle();
            }
            h.clock.runPending();
            h.clock.runPending();
        };
        press();
        h.clock.advance(2.9);
        if (!hold) {
            press();
            QVERIFY(log->contains(QStringLiteral("toggle press ignored: starting")));
        }
        h.clock.advance(0.2);
        QVERIFY(log->contains(QStringLiteral("watchdog cleared stuck start gate")));

        // A new press is accepted, also for a hold: the abandoned hold no longer counts as held.
        press();
        QVERIFY(!log->contains(QStringLiteral("hold press ignored: already held")));
        QCOMPARE(h.controller->status(), KibStatus::listening());

        // The old start's answer only logs.
        h.statuses.clear();
        h.microphone.holdRequests = false;
        h.microphone.answer(true);
        h.clock.runPending();
        QVERIFY(log->contains(hold ? QStringLiteral("hold start abandoned after watchdog")
                                   : QStringLiteral("toggle start abandoned after watchdog")));
        QVERIFY(h.statuses.isEmpty());
        QCOMPARE(h.controller->status(), KibStatus::listening());
        if (hold) {
            // The new hold is still down: letting it go ends its take.
            h.clock.advance(1.0);
            h.monitor.onHoldUp();
            h.clock.runPending();
            h.clock.runPending();
            QVERIFY(!h.controller->status().is(KibStatus::Kind::listening));
        }
    }

    void promptKeepsTheGateOpenAndALateAnswerStartsTheTake()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        h.pressToggle();
        h.clock.advance(10);
        QVERIFY(!log->contains(QStringLiteral("watchdog cleared stuck start gate")));
        h.microphone.answer(true);
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        QVERIFY(h.controller->microphoneAuthorized());
    }

    // The user answers the system's microphone prompt after the controller is gone: nothing of
    // the start goes on (the sanitizer reports any use of the freed controller).
    void promptAnsweredAfterTheControllerIsGone()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        h.pressToggle();
        const int streams = h.audioInput.streamCount();
        h.controller.reset();
        h.microphone.answer(true);
        h.clock.runPending();
        QCOMPARE(h.audioInput.streamCount(), streams);
    }

    void refusedPromptEndsInTheDeniedError()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        h.pressToggle();
        h.microphone.answer(false);
        h.clock.runPending();
        QVERIFY(h.controller->status().is(KibStatus::Kind::error));
        QVERIFY(!h.controller->microphoneAuthorized());
    }

    void mediaResumeThatHangsIsReleasedAfterThreeSeconds()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        h.media->hangResumes = true;
        h.dictate({"Hello world."});
        h.clock.advance(2.9);
        h.pressToggle();
        QVERIFY(log->contains(QStringLiteral("toggle press ignored: resuming")));
        h.clock.advance(0.2);
        QVERIFY(log->contains(QStringLiteral("watchdog cleared stuck resume gate")));
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());

        // The late end of the first resume does not open the gate of the second take's resume.
        h.reply({"Hello world."});
        h.stopAndFinish(speechSamples(1.5));
        h.media->releaseOldestResume();
        h.clock.runPending();
        log->clear();
        h.pressToggle();
        QVERIFY(log->contains(QStringLiteral("toggle press ignored: resuming")));
        h.media->releaseResumes();
        h.clock.runPending();
        h.pressToggle();
        QCOMPARE(h.controller->status(), KibStatus::listening());
    }

    void transcriptionWatchdogAbandonsAfterSixtySeconds()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        auto gate = h.takeStuckInTranscription();
        h.clock.advance(59.9);
        QVERIFY(h.controller->status().is(KibStatus::Kind::transcribing));
        h.clock.advance(0.2);
        QVERIFY(log->contains(QStringLiteral("watchdog: transcribing for 60s, abandoning the take")));
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        QCOMPARE(h.takeNotice->shown.last().message, QStringLiteral("Transcription took too long."));
        QVERIFY(h.takeNotice->shown.last().showsRetry);
        QCOMPARE(h.media->calls.last(), QStringLiteral("forget"));
        QVERIFY(log->contains(QStringLiteral("discard reason=watchdog seconds=0.0 speech=0.0")));

        // The transcript that arrives later changes nothing but the log.
        QVERIFY(h.dropLateTranscript(*gate, log));
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        QVERIFY(h.controller->history().isEmpty());
        QVERIFY(h.pasteboard.writes.isEmpty());
        QVERIFY(h.controller->canRetryNow());
    }

    // An event loop may wake a long timer a little early; the watchdog must not take that for
    // the end of its wait and leave the take transcribing for good.
    void transcriptionWatchdogWokenEarlyWaitsForTheRest()
    {
        DictationHarness h;
        h.clock.setCoarseEarliness(0.05);
        QVERIFY(h.start());
        ScopedLogCapture log;
        auto gate = h.takeStuckInTranscription();
        h.clock.advance(59.9);
        QVERIFY(h.controller->status().is(KibStatus::Kind::transcribing));
        h.clock.advance(0.2);
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        QVERIFY(h.dropLateTranscript(*gate, log));
    }

    void wallClockStepsDoNotMoveTheWatchdogs()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        auto gate = h.takeStuckInTranscription();
        h.clock.setWallNow(h.clock.wallNow().addSecs(-3600));
        h.clock.advance(61);
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        QVERIFY(h.dropLateTranscript(*gate, log));
    }

    void heldTakeAbandonedAfterSixtySecondsIsKeptForRetry()
    {
        DictationHarness h;
        const auto gate = abandonHeldTake(h, speechSamples(1.5));
        QVERIFY(gate);
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
        QVERIFY(h.controller->canRetryLastTake());
        QVERIFY(h.takeNotice->shown.last().showsRetry);
        // The load ends later and finds nothing held any more.
        gate->open();
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));
    }

    // A held take faint but long enough to keep: over a second of quiet voice in half a minute
    // of silence, which the checks of its transcription then find without a signal. Each Retry
    // says so and offers the take again.
    void aKeptTakeWithoutASignalCanBeRetriedAgain()
    {
        std::vector<float> samples = silentSamples(25.0);
        const std::vector<float> voice = speechSamples(1.3, 0.0046f);
        std::copy(voice.begin(), voice.end(), samples.begin() + 16000);
        DictationHarness h;
        const auto gate = abandonHeldTake(h, samples);
        QVERIFY(gate);
        QVERIFY(h.controller->canRetryLastTake());
        gate->open();
        QVERIFY(h.clock.runUntil([&] { return h.controller->modelReady(); }));

        for (int retry = 0; retry < 2; ++retry) {
            QVERIFY(h.controller->canRetryNow());
            h.controller->retryLastTake();
            QVERIFY2(h.clock.runUntil([&] { return h.controller->status().is(KibStatus::Kind::notice); }),
                     qPrintable(QStringLiteral("retry %1: %2").arg(retry).arg(h.takeNotice->shown.last().message)));
            QCOMPARE(h.controller->status(), KibStatus::notice(QStringLiteral("Nothing heard")));
            QCOMPARE(h.takeNotice->shown.last().message, QStringLiteral("Nothing heard"));
            QVERIFY(h.takeNotice->shown.last().showsRetry);
        }
    }

    void watchdogCountsFromTheFirstEntryIntoTranscribing()
    {
        DictationHarness h;
        ScopedLogCapture log;
        auto loadGate = std::make_shared<TestGate>();
        auto transcriptionGate = std::make_shared<TestGate>();
        h.package.setPipelineScript({loadGate, std::nullopt, [transcriptionGate](RecordingSpeechPipeline& pipeline) {
                                         pipeline.gate = transcriptionGate;
                                         pipeline.queueReply({"Hello world."});
                                     }});
        QVERIFY(h.start(false));
        h.clock.runPending();
        h.pressToggle();
        h.hear(speechSamples(1.5));
        h.controller->handleTogglePress();
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::transcribing(QStringLiteral("Loading model…")));

        // 30 seconds later the model is there and the held take moves on to "Transcribing…".
        h.clock.advance(30);
        loadGate->open();
        QVERIFY(h.clock.runUntil(
            [&] { return h.controller->status() == KibStatus::transcribing(QStringLiteral("Transcribing…")); }));
        QCOMPARE(h.hud->calls.last(), QStringLiteral("phase Writing…"));
        h.clock.advance(30.1);
        QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Transcription took too long.")));

        QVERIFY(h.dropLateTranscript(*transcriptionGate, log));
    }

    void reopen_data()
    {
        QTest::addColumn<double>("transcribingFor");
        QTest::addColumn<bool>("abandoned");
        QTest::newRow("stuck for 12 s") << 12.0 << true;
        QTest::newRow("5 s in") << 5.0 << false;
    }

    void reopen()
    {
        QFETCH(double, transcribingFor);
        QFETCH(bool, abandoned);
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        auto gate = h.takeStuckInTranscription();
        h.clock.advance(transcribingFor);
        h.notifications.post(kReopen);
        h.clock.runPending();
        if (abandoned) {
            QVERIFY(log->contains(QStringLiteral("reopen while stuck transcribing; abandoning the take")));
            QCOMPARE(h.controller->status(), KibStatus::error(QStringLiteral("Take cancelled.")));
            QCOMPARE(h.takeNotice->shown.last().message, QStringLiteral("Take cancelled."));
        } else {
            QVERIFY(log->contains(QStringLiteral("reopen with a stray pill; hiding it")));
            QVERIFY(!h.hud->isPanelVisible());
        }
        if (abandoned) {
            QVERIFY(h.dropLateTranscript(*gate, log));
        } else {
            gate->open();
            QVERIFY(h.settle());
        }
        QCOMPARE(h.controller->history().size(), abandoned ? 0 : 1);
    }

    void quitWhileListeningDropsTheTakeSilently()
    {
        DictationHarness h;
        QVERIFY(h.start());
        ScopedLogCapture log;
        h.pressToggle();
        h.hear(speechSamples(3));
        h.notifications.post(kQuit);
        h.clock.runPending();
        QVERIFY(log->contains(QStringLiteral("quit requested status=listening")));
        QVERIFY(log->contains(QStringLiteral("discard reason=quit seconds=3.0 speech=3.0")));
        QCOMPARE(h.controller->status(), KibStatus::idle());
        QCOMPARE(h.cues.played, QStringList{"start"});
        QCOMPARE(h.media->calls, (QStringList{"pause", "forget"}));
        QVERIFY(h.takeNotice->shown.isEmpty());
        QVERIFY(!h.controller->canRetryLastTake());
        QVERIFY(!h.monitor.cancelRegistered());
        QVERIFY(!h.hud->isPanelVisible());
        // The level meter is gone with the take.
        QVERIFY(!h.audioInput.lastStream().hasTap());
        h.clock.advance(1);
        QVERIFY(h.hud->model().levels().isEmpty());
    }

    void aQuitLetsThePromptEndBeforeAnythingGoes_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a take being recorded") << "listening";
        QTest::newRow("a take's end") << "stopped";
        QTest::newRow("a file") << "file";
    }

    // A long vocabulary's prompt is worked out on a thread of its own, which reaches the
    // tokenizer and what it uses. The quit stops it between words and waits for the word it is
    // on (a pronunciation cannot be interrupted) before it lets the main loop end and the
    // controller, the tokenizer and the statics go.
    void aQuitLetsThePromptEndBeforeAnythingGoes()
    {
        QFETCH(QString, road);
        auto resetWork = qScopeGuard([] { platform::BackgroundWork::resetForTests(); });
        // The tokenizer's own state, which goes with the application's objects.
        struct Words {
            std::atomic<int> begun{0};
            std::atomic<int> ended{0};
        };
        auto words = std::make_unique<Words>();
        auto tokenizer = std::make_shared<FakeTokenizer>();
        tokenizer->encoder = [words = words.get()](const QString& text) {
            ++words->begun;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            ++words->ended;
            std::vector<int> tokens;
            for (const QChar c : text) {
                tokens.push_back(c.unicode());
            }
            return tokens;
        };
        auto h = std::make_unique<ActionHarness>();
        h->package.setPipelineScript(
            {nullptr, std::nullopt, [tokenizer](RecordingSpeechPipeline& pipeline) { pipeline.setTokenizer(tokenizer); }});
        h->files.script.pieces = {speechSamples(3.0)};
        h->openPanel.answer = QStringLiteral("/recordings/meeting.wav");
        QVERIFY(h->startWithActions());
        constexpr int vocabularySize = 40;
        for (int i = 0; i < vocabularySize; ++i) {
            h->controller->addVocabularyWord(QStringLiteral("Name%1").arg(i));
        }
        h->reply({"Hello world."});

        if (road == "file") {
            h->controller->transcribeFile();
            QVERIFY(h->runUntil([&] { return h->statuses.contains(QStringLiteral("Transcribing file…")); }));
        } else {
            h->pressToggle();
            h->hear(speechSamples(1.5));
            if (road == "stopped") {
                h->controller->handleTogglePress();
                h->clock.runPending();
                QVERIFY(h->controller->status().is(KibStatus::Kind::transcribing));
            }
        }
        QVERIFY(h->runUntil([&] { return words->begun.load() > 0; }));

        // What the application does at quit.
        bool loopLetEnd = false;
        bool quietWhenLetEnd = false;
        h->notifications.post(kQuit);
        platform::BackgroundWork::endThen(h->clock, 1.5, [&] {
            loopLetEnd = true;
            quietWhenLetEnd = platform::BackgroundWork::running() == 0 && words->ended == words->begun;
        });
        QVERIFY(h->runUntil([&] { return loopLetEnd; }));
        QVERIFY(quietWhenLetEnd);
        // Stopped between words, not after the whole vocabulary.
        QVERIFY2(words->begun < vocabularySize / 2, qPrintable(QString::number(words->begun)));
        QVERIFY(h->pasteboard.writes.isEmpty());
        // Stopped by the quit, the take or the file has not failed.
        QCOMPARE(h->controller->status(), KibStatus::idle());
        h.reset();
        words.reset();
        QVERIFY(platform::BackgroundWork::waitForAll(std::chrono::seconds(0)));
    }

    void retryIsOfferedOnlyAtRest()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.dictate({"Hello world."});
        QVERIFY(h.controller->canRetryNow());
        h.pressToggle();
        QVERIFY(!h.controller->canRetryNow());
        h.controller->cancelTake();
        h.clock.runPending();
        QVERIFY(h.controller->canRetryNow());
    }
};

QTEST_GUILESS_MAIN(TestControllerWatchdogs)
#include "test_controller_watchdogs.moc"
