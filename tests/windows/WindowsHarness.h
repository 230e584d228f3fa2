#pragma once

// A dictation controller on doubles and virtual time, with the real windows around it.

#include "../dictation/DictationHarness.h"

#include "windows/AppCommands.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/DesktopMainWindowController.h"
#include "windows/DesktopSetupWindowController.h"


struct WindowsHarness {
    WindowsHarness() { foreground.setCommands(commands); }
    // The windows as the application wires them: on the desktop's window system, with the
    // sections' services (the cues and the settings are the harness's doubles).
    WindowsHarness(platform::WindowSystem* windowSystem, platform::LoginItem* loginItem)
        : foreground{h.pasteboard, windowSystem},
          mainWindow{foreground, h.defaults, windowSystem, SectionServices{nullptr, loginItem, &h.cues, &h.defaults}},
          setup{foreground, h.clock, h.inserter, windowSystem}
    {
        foreground.setCommands(commands);
    }
    ~WindowsHarness()
    {
        // The windows bind the controller; they go while it still exists.
        h.controller.reset();
    }

    // Builds the controller with these windows; as under tests unless asked to run its
    // launch rules as the application does.
    bool start(bool underTests = true, bool waitForModel = true)
    {
        const DictationControllerServices base = h.services();
        DictationControllerServices s{base.clock,   base.defaults, base.notifications, base.microphone,
                                      base.workspace, base.hotkeys, base.inserter,   setupWindow(),
                                      mainWindow,   base.cues};
        s.runningUnderTests = underTests;
        s.applicationSupportFolder = base.applicationSupportFolder;
        s.currentInputDevices = base.currentInputDevices;
        s.makeCapture = base.makeCapture;
        s.makeMedia = base.makeMedia;
        s.makeTranscriber = base.makeTranscriber;
        s.makeHud = base.makeHud;
        s.makeRecoveredNotice = base.makeRecoveredNotice;
        s.makeTakeNotice = base.makeTakeNotice;
        s.makeBrowserHint = base.makeBrowserHint;
        s.makeInputMonitor = base.makeInputMonitor;
        s.pasteboard = &h.pasteboard;
        s.foregroundWindows = &foreground;
        return h.startWith(std::move(s), waitForModel);
    }

    SetupWindowController& setupWindow() { return setup; }
    DictationController& controller() { return *h.controller; }
    int count() const { return foreground.foregroundWindowCount(); }

    DictationHarness h;
    DesktopForegroundWindows foreground{h.pasteboard, nullptr};
    DesktopMainWindowController mainWindow{foreground, h.defaults, nullptr};
    DesktopSetupWindowController setup{foreground, h.clock, h.inserter, nullptr};
    int quits = 0;
    AppCommands commands{mainWindow, setupWindow(), [this] { ++quits; }};
};
