#pragma once

#include "app/KibAppDelegate.h"
#include "app/StatusMenuView.h"
#include "app/TrayItem.h"

#include <QObject>

#include <memory>

namespace platform {
class Clock;
class NotificationCenter;
class UserDefaults;
}  // namespace platform

// The application: its delegate, the dictation controller it owns for the whole run, and the
// tray item with the status menu.
class KibApp final : public QObject {
    Q_OBJECT
public:
    // The process entry: runs the application until it quits.
    static int main(int argc, char** argv);

    KibApp(platform::Clock& clock, platform::UserDefaults& defaults, platform::NotificationCenter& notifications);
    ~KibApp() override;

    KibAppDelegate& delegate() { return delegate_; }
    // The desktop launched the application again while it runs.
    void reopen();
    // The menu's quit, the desktop's or a signal's: the delegate's answer, then the end of the
    // main loop once the quit notification has been delivered.
    void requestQuit();

private:
    platform::Clock& clock_;
    platform::UserDefaults& defaults_;
    platform::NotificationCenter& notifications_;
    KibAppDelegate delegate_;
    std::unique_ptr<StatusMenuSource> menuSource_;
    std::unique_ptr<TrayItem> tray_;
    bool quitting_ = false;
};
