#pragma once

#include "dictation/controller/WindowControllers.h"
#include "windows/CountedWindow.h"
#include "windows/SectionViews.h"

#include <memory>

class DesktopForegroundWindows;
class QMainWindow;

namespace platform {
class UserDefaults;
class WindowSystem;
}  // namespace platform

// The main window: made on the first show and kept for the whole run (closing hides it), with
// the application menu in its menu bar. While open it holds one count of the foreground
// windows. Main thread only.
class DesktopMainWindowController final : public MainWindowController {
public:
    static constexpr int kWidth = 920;
    static constexpr int kHeight = 640;
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 520;

    DesktopMainWindowController(DesktopForegroundWindows& foreground, platform::UserDefaults& defaults,
                                platform::WindowSystem* windowSystem, SectionServices sections = {});
    ~DesktopMainWindowController() override;

    void show(DictationController& session) override;
    void setUpdates(UpdateController& controller) override;
    // Gives back the window's count; run when the window closes.
    void releaseActivation();

    QMainWindow* window() const;
    bool holdingActivation() const { return window_.holding(); }
    bool didPlace() const { return window_.placed(); }

private:
    void buildWindow(DictationController& session);
    void setRoot(DictationController& session);
    void showMenu();
    void fitContent();

    DesktopForegroundWindows& foreground_;
    platform::UserDefaults& defaults_;
    SectionServices sections_;
    CountedWindow window_;
    // The update controller made for the window's view while none was handed over.
    std::unique_ptr<UpdateController> ownUpdates_;
};
