#pragma once

// Everything a dictation controller is built with, as doubles, on virtual time. A test drives
// the controller through its actions and the doubles and reads back what the user would see.

#include "CapturingLogSink.h"
#include "FakeAccessibility.h"
#include "FakeWorkspace.h"
#include "RecordingAudioDevices.h"
#include "RecordingAudioInput.h"
#include "RecordingHotKeys.h"
#include "RecordingHud.h"
#include "RecordingKeyEvents.h"
#include "RecordingMediaControl.h"
#include "RecordingPasteboard.h"
#include "RecordingSpeechPackage.h"
#include "RecordingWindows.h"
#include "ScriptedMicrophoneAuthorization.h"
#include "VirtualClock.h"

#include "dictation/controller/DictationController.h"
#include "input/HotkeyMonitor.h"
#include "input/TextInserter.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "speech/AudioInputMonitor.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"
#include "speech/WhisperTranscriber.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <memory>

// Settings that note every key read and written into the journal.
class JournalingDefaults final : public platform::MemoryUserDefaults {
public:
    QVariant object(const QString& key) const override
    {
        note(journal, QStringLiteral("read ") + key);
        return MemoryUserDefaults::object(key);
    }
    void setObject(const QString& key, const QVariant& value) override
    {
        note(journal, QStringLiteral("write ") + key);
        MemoryUserDefaults::setObject(key, value);
    }
    CallJournal journal;
};

// A loud enough tone to count as speech all the way through.
inline std::vector<float> speechSamples(double seconds, float amplitude = 0.2f)
{
    std::vector<float> samples(static_cast<size_t>(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * std::sin(static_cast<float>(i) * 0.17f);
    }
    return samples;
}

inline std::vector<float> silentSamples(double seconds)
{
    return std::vector<float>(static_cast<size_t>(seconds * 16000), 0.0f);
}

struct DictationHarness {
    // The application that is in front while the user dictates.
    static platform::RunningApplication editor()
    {
        platform::RunningApplication app;
        app.pid = 100;
        app.bundleIdentifier = QStringLiteral("org.example.Editor");
        app.localizedName = QStringLiteral("Editor");
        return app;
    }
    static platform::RunningApplication browser()
    {
        platform::RunningApplication app;
        app.pid = 200;
        app.bundleIdentifier = QStringLiteral("org.example.Browser");
        app.localizedName = QStringLiteral("Browser");
        return app;
    }

    DictationHarness() : notifications(clock), monitor(hotKeys, clock), inserter(inserterServices())
    {
        defaults.journal = journal;
        audioDevices.addInput(7, QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"));
        audioDevices.defaultInput = 7;
        workspace.frontmost = editor();
        workspace.running = {editor(), browser()};
        accessibility.focusField(editor().pid, QStringLiteral("AXTextField"), QString(), 0);
    }

    TextInserter::Services inserterServices()
    {
        return TextInserter::Services{clock, workspace, pasteboard, keyEvents, accessibility, systemSettings, nullptr};
    }

    DictationControllerServices services()
    {
        DictationControllerServices s{clock,  defaults, notifications, microphone, workspace,
                                      monitor, inserter, setupWindow,  mainWindow, cues};
        s.runningUnderTests = true;
        s.applicationSupportFolder = [this] {
            note(journal, QStringLiteral("application support"));
            return folder.path();
        };
        s.currentInputDevices = [this] { return InputDeviceSnapshot::current(audioDevices); };
        s.makeCapture = [this] {
            note(journal, QStringLiteral("make capture"));
            auto made = std::make_unique<MicrophoneCapture>(audioInput, audioDevices, clock);
            capture = made.get();
            return made;
        };
        s.makeMedia = [this] {
            note(journal, QStringLiteral("make media"));
            auto made = std::make_unique<RecordingMediaControl>(defaults);
            media = made.get();
            return made;
        };
        s.makeTranscriber = [this] {
            note(journal, QStringLiteral("make transcriber"));
            return std::make_unique<WhisperTranscriber>(package, clock, folder.filePath(QStringLiteral("models")));
        };
        s.makeHud = [this] {
            note(journal, QStringLiteral("make hud"));
            auto made = std::make_unique<RecordingListeningHUD>(journal);
            hud = made.get();
            return made;
        };
        s.makeRecoveredNotice = [this] {
            note(journal, QStringLiteral("make recovered notice"));
            auto made = std::make_unique<RecordingRecoveredNotice>();
            recovered = made.get();
            return made;
        };
        s.makeTakeNotice = [this] {
            note(journal, QStringLiteral("make take notice"));
            auto made = std::make_unique<RecordingTakeNotice>();
            takeNotice = made.get();
            return made;
        };
        s.makeBrowserHint = [this] {
            note(journal, QStringLiteral("make browser hint"));
            auto made = std::make_unique<RecordingBrowserHint>();
            browserHint = made.get();
            return made;
        };
        s.makeInputMonitor = [this] {
            note(journal, QStringLiteral("make input monitor"));
            auto made = std::make_unique<AudioInputMonitor>(audioDevices);
            inputMonitor = made.get();
            return made;
        };
        return s;
    }

    // Builds the controller; with waitForModel, runs until its first model load has finished.
    bool start(bool waitForModel = true) { return startWith(services(), waitForModel); }

    // The same, with services the caller has added to.
    bool startWith(DictationControllerServices s, bool waitForModel)
    {
        controller = std::make_unique<DictationController>(std::move(s));
        QObject::connect(controller.get(), &DictationController::statusChanged, controller.get(),
                         [this] { statuses.append(controller->status().menuText()); });
        if (!waitForModel) {
            return true;
        }
        const bool ready = clock.runUntil([this] { return controller->modelReady(); });
        clock.runPending();
        statuses.clear();
        return ready;
    }

    // The first start writes the statistics on their own thread. A test that takes the
    // documents' folder away waits for that write first, or the write may make the folder anew
    // in its place.
    bool statisticsWritten() const
    {
        const QString path = QDir(folder.path()).filePath(QStringLiteral("stats.json"));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(path)) {
            if (waited.elapsed() > 10'000) {
                return false;
            }
            QThread::msleep(5);
        }
        return true;
    }

    // The next transcription answers with these texts.
    void reply(const QStringList& texts)
    {
        for (const auto& pipeline : package.pipelines()) {
            pipeline->queueReply(texts);
        }
    }
    void failTranscriptions(const QString& message)
    {
        for (const auto& pipeline : package.pipelines()) {
            pipeline->error = message;
        }
    }

    void pressToggle()
    {
        controller->handleTogglePress();
        clock.runPending();
    }

    // The microphone hears these samples, in the buffers the audio thread hands over.
    void hear(const std::vector<float>& samples)
    {
        constexpr size_t buffer = 1024;
        for (size_t at = 0; at < samples.size(); at += buffer) {
            const size_t end = std::min(samples.size(), at + buffer);
            audioInput.lastStream().deliver(std::vector<float>(samples.begin() + at, samples.begin() + end));
        }
    }

    // The take hears the samples, is stopped, and runs until its road has ended.
    void stopAndFinish(const std::vector<float>& samples)
    {
        hear(samples);
        controller->handleTogglePress();
        settle();
    }

    // One toggle take of 1.5 s of speech, transcribed as the texts, to the end of its road.
    void dictate(const QStringList& texts)
    {
        reply(texts);
        pressToggle();
        stopAndFinish(speechSamples(1.5));
    }

    // A take that hears speech, is stopped and stays transcribing until the gate opens.
    std::shared_ptr<TestGate> takeStuckInTranscription()
    {
        auto gate = std::make_shared<TestGate>();
        package.pipelines().first()->gate = gate;
        reply({"Hello world."});
        pressToggle();
        hear(speechSamples(1.5));
        controller->handleTogglePress();
        clock.runPending();
        return gate;
    }

    // Opens the gate of a take the controller has abandoned, and runs until the transcript
    // that then arrives has been dropped.
    bool dropLateTranscript(TestGate& gate, ScopedLogCapture& log)
    {
        gate.open();
        const bool dropped =
            clock.runUntil([&] { return log->contains(QStringLiteral("discard reason=arrivedAfterAbandon")); });
        clock.runPending();
        return dropped;
    }

    // Lets the take's road run to its end: work on other threads, and the short waits of the
    // inserter in virtual time.
    bool settle()
    {
        const auto ended = [this] {
            const KibStatus& status = controller->status();
            return !status.is(KibStatus::Kind::transcribing) && !status.is(KibStatus::Kind::listening);
        };
        for (int step = 0; step < 2000; ++step) {
            clock.runPending();
            if (ended() || clock.runUntil(ended, 0.001)) {
                clock.runPending();
                return true;
            }
            clock.advance(0.01);
        }
        return false;
    }

    CallJournal journal = std::make_shared<QStringList>();
    VirtualClock clock;
    JournalingDefaults defaults;
    platform::NotificationCenter notifications;
    ScriptedMicrophoneAuthorization microphone;
    FakeWorkspace workspace;
    RecordingPasteboard pasteboard;
    RecordingKeyEvents keyEvents;
    FakeAccessibility accessibility;
    RecordingSystemSettings systemSettings;
    RecordingHotKeys hotKeys;
    HotkeyMonitor monitor;
    TextInserter inserter;
    RecordingSetupWindow setupWindow;
    RecordingMainWindow mainWindow;
    RecordingCueSounds cues{journal};
    RecordingSpeechPackage package;
    RecordingAudioInput audioInput;
    RecordingAudioDevices audioDevices;
    QTemporaryDir folder;

    MicrophoneCapture* capture = nullptr;
    RecordingMediaControl* media = nullptr;
    RecordingListeningHUD* hud = nullptr;
    RecordingRecoveredNotice* recovered = nullptr;
    RecordingTakeNotice* takeNotice = nullptr;
    RecordingBrowserHint* browserHint = nullptr;
    AudioInputMonitor* inputMonitor = nullptr;

    std::unique_ptr<DictationController> controller;
    QStringList statuses;
};
