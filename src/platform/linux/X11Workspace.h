#pragma once

#include "platform/linux/X11Session.h"
#include "platform/Workspace.h"

#include <QAbstractNativeEventFilter>

namespace platform::linux_ {

// Applications as the X server sees them: a top-level window with a class (WM_CLASS, whose
// class part is the identifier) and a process (_NET_WM_PID). The application in front is
// the window manager's active window (_NET_ACTIVE_WINDOW), or the window with the input
// focus when no window manager says.
class X11Workspace final : public Workspace, private QAbstractNativeEventFilter {
public:
    X11Workspace();
    ~X11Workspace() override;

    std::optional<RunningApplication> frontmostApplication() override;
    QList<RunningApplication> runningApplications() override;
    void observeActivations(ActivationHandler handler) override;
    bool activate(const RunningApplication& application) override;
    qint64 currentPid() const override;
    std::optional<QString> currentBundleIdentifier() const override;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // The client window (the one with WM_CLASS) that holds this window, or the window itself
    // when it is a frame of the window manager.
    xcb_window_t clientWindow(xcb_window_t window) const;
    std::optional<RunningApplication> applicationOf(xcb_window_t client) const;
    std::vector<xcb_window_t> topLevelClients() const;
    bool hasWindowManager() const;

    std::optional<X11Session> session_;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    xcb_atom_t wmPid_ = XCB_ATOM_NONE;
    xcb_atom_t clientList_ = XCB_ATOM_NONE;
    xcb_atom_t supportingCheck_ = XCB_ATOM_NONE;
    ActivationHandler handler_;
    bool filtering_ = false;
};

// The desktop's settings program, found on the PATH: GNOME, KDE, Xfce, MATE and the sound
// mixer. Started detached with fixed arguments.
class DesktopSettings final : public SystemSettings {
public:
    bool open(Page page) override;
};

}  // namespace platform::linux_
