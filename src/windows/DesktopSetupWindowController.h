#pragma once

#include "dictation/controller/WindowControllers.h"
#include "platform/Clock.h"

#include <memory>

class DesktopForegroundWindows;
class TextInserter;
class WindowCloseHook;
class QWidget;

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

    QWidget* window() const { return window_.get(); }
    bool holdingActivation() const { return holdingActivation_; }
    bool isPolling() const { return pollTimer_.isActive(); }

private:
    void buildWindow(DictationController& session);
    void startPolling();

    DesktopForegroundWindows& foreground_;
    platform::Clock& clock_;
    TextInserter& inserter_;
    platform::WindowSystem* windowSystem_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<WindowCloseHook> hook_;
    platform::TimerHandle pollTimer_;
    bool holdingActivation_ = false;
    bool didPlace_ = false;
};
