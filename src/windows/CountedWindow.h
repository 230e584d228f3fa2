#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ForegroundWindows;
class WindowCloseHook;

namespace platform {
class WindowSystem;
}

// A top-level window that holds one count of the foreground windows from its show until it
// closes, with the hook that tells its owner of the close. The window is the owner's to keep
// (closing only hides it) or to discard once the close has been delivered. Main thread only.
class CountedWindow {
public:
    CountedWindow(ForegroundWindows& foreground, platform::WindowSystem* windowSystem);
    ~CountedWindow();
    CountedWindow(const CountedWindow&) = delete;
    CountedWindow& operator=(const CountedWindow&) = delete;

    QWidget* window() const { return window_; }
    bool holding() const { return holding_; }
    bool placed() const { return placed_; }

    // Takes over a newly made window, not yet shown; onClose runs whenever it closes.
    void adopt(std::unique_ptr<QWidget> window, std::function<void()> onClose);
    // Takes the window's count unless it holds it already; true when it took it now. Held by
    // whether the count was taken, not by whether the window is visible: a window hidden
    // without closing still holds one.
    bool hold();
    // Gives the count back, when the window holds it.
    void release();
    // Centres the window on its first show, then shows it in front on the user's desktop.
    void bringToFront();
    // Ends the window and its hook now, without telling the owner.
    void destroy();
    // Ends the window and its hook once the close they are delivering is over.
    void discardLater();

private:
    ForegroundWindows& foreground_;
    platform::WindowSystem* windowSystem_;
    QPointer<QWidget> window_;
    std::unique_ptr<WindowCloseHook> hook_;
    bool holding_ = false;
    bool placed_ = false;
};
