#pragma once

#include "DictationHarness.h"
#include "RecordingActionServices.h"
#include "ScriptedAudioFileReader.h"

// The controller with the services of its library, file, shortcut, history and setup actions.
struct ActionHarness : DictationHarness {
    bool startWithActions(bool waitForModel = true)
    {
        DictationControllerServices s = services();
        s.pasteboard = &pasteboard;
        s.openPanel = &openPanel;
        s.audioFiles = &files;
        s.foregroundWindows = &windows;
        s.hotkeyRecorder = &recorder;
        return startWith(std::move(s), waitForModel);
    }

    // Runs until the predicate holds, with the other threads' work and virtual time moving.
    bool runUntil(const std::function<bool()>& done)
    {
        for (int step = 0; step < 2000; ++step) {
            clock.runPending();
            if (done() || clock.runUntil(done, 0.005)) {
                clock.runPending();
                return true;
            }
            clock.advance(0.01);
        }
        return false;
    }

    // No model work of the controller is still under way.
    bool quiet() const
    {
        return !controller->modelSwitchName() && !controller->libraryDownloadName() && !controller->modelPhase();
    }

    QString modelsFolder() const { return folder.filePath(QStringLiteral("models")); }

    RecordingOpenPanel openPanel;
    RecordingForegroundWindows windows;
    ScriptedAudioFileReader files;
    ScriptedHotkeyRecorder recorder;
};
