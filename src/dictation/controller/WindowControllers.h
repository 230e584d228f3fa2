#pragma once

#include "dictation/controller/MainWindowSection.h"

#include <QPointer>

#include <optional>

class DictationController;
class UpdateController;

// The one main-window controller. It holds the dictation controller weakly.
class MainWindowController {
public:
    virtual ~MainWindowController() = default;

    // Stores the controller (weakly) and shows the main window, building it when needed.
    virtual void show(DictationController& session) = 0;
    // The application's update controller, for the General section.
    virtual void setUpdates(UpdateController& controller) { updates = &controller; }

    QPointer<DictationController> session;
    UpdateController* updates = nullptr;
    // A request to show the main window arrived before a dictation controller was attached.
    bool needsShow = false;
    // The section to select when the window is next shown that way.
    std::optional<MainWindowSection> pendingSection;
};

// The one setup-window controller (microphone, Accessibility, model, shortcut).
class SetupWindowController {
public:
    virtual ~SetupWindowController() = default;

    // Stores the controller (weakly) and shows the setup window; a window that was not visible
    // asks for Accessibility trust and has the controller refresh its permissions.
    virtual void show(DictationController& session) = 0;
    // Closes the setup window when there is one; nothing otherwise.
    virtual void close() {}

    QPointer<DictationController> session;
};
