#pragma once

#include "app/KibAppDelegate.h"
#include "platform/Clock.h"

#include <QObject>

#include <memory>

class DictationController;
class StatusMenuSource;
class TrayItem;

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

    KibAppDelegate& delegate() { return *delegate_; }
    DictationController& controller();
    // The desktop launched the application again while it runs.
    void reopen();
    // The menu's quit, the desktop's or a signal's: the delegate's answer, then the end of the
    // main loop once the quit notification has been delivered and our work on other threads has
    // ended (at most quitWorkSeconds after the request).
    void requestQuit();
    // After the main loop: the tray and the dictation controller go; what work on other threads
    // may still touch stays until the process is gone.
    void endOfRun();

    // How long a quit lets our work on other threads end, well inside the delegate's fallback.
    static constexpr double quitWorkSeconds = 1.5;
    // After endOfRun: lets what is still running end, within what is left of quitWorkSeconds.
    // Returns false when some of it outlasts that: the caller then ends the process without
    // taking down the statics and loggers that work may reach.
    bool letBackgroundWorkEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Runtime;

    platform::Clock& clock_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<KibAppDelegate> delegate_;
    std::unique_ptr<StatusMenuSource> menuSource_;
    std::unique_ptr<TrayItem> tray_;
    platform::TimerHandle trayHostCheck_;
    bool quitting_ = false;
    // Set when the main loop is let end; a quit that comes any other way takes the quit path.
    bool endingLoop_ = false;
    double quitRequestedAt_ = 0;
};
