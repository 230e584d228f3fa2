#pragma once

#include "dictation/controller/WindowControllers.h"
#include "platform/Clock.h"
#include "windows/CountedWindow.h"

#include <memory>

class DesktopForegroundWindows;
class TextInserter;

namespace platform {
class WindowSystem;
}

// The setup window: made on the first show and kept (closing hides it). While open it holds
// one count of the foreground windows and has the dictation controller refresh its
// permissions twice a second, so that a permission granted elsewhere shows at once.
// Main thread only.
class DesktopSetupWindowController final : public SetupWindowController {
public:
    static constexpr double kPollSeconds = 0.5;

    DesktopSetupWindowController(DesktopForegroundWindows& foreground, platform::Clock& clock, TextInserter& inserter,
                                 platform::WindowSystem* windowSystem);
    ~DesktopSetupWindowController() override;

    void show(DictationController& session) override;
    void close() override;
    // Ends the poll and gives back the window's count; run when the window closes.
    void stop();

    QWidget* window() const { return window_.window(); }
    bool holdingActivation() const { return window_.holding(); }
    bool isPolling() const { return pollTimer_.isActive(); }

private:
    void buildWindow(DictationController& session);
    void startPolling();

    platform::Clock& clock_;
    TextInserter& inserter_;
    CountedWindow window_;
    platform::TimerHandle pollTimer_;
};
