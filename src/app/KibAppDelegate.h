#pragma once

#include "dictation/updates/UpdateController.h"

#include <QObject>
#include <QString>

#include <functional>

namespace platform {
class NotificationCenter;
class UserDefaults;
}

// Answers the desktop's launch, reopen and terminate requests, and tells the dictation
// controller about the last two through in-process notifications.
class KibAppDelegate final : public QObject {
    Q_OBJECT
public:
    static inline const QString prepareForQuitNotification = QStringLiteral("com.orvendale.kib.prepareForQuit");
    static inline const QString recoverOnReopenNotification = QStringLiteral("com.orvendale.kib.recoverOnReopen");
    static constexpr double quitFallbackSeconds = 2.0;

    enum class TerminateReply { cancel = 0, now = 1, later = 2 };

    struct Hooks {
        // Shows the main window for the dictation controller, or remembers the request when
        // no controller is attached yet.
        std::function<void()> showMainWindowOrDefer;
        // Hands the started update controller to the main window.
        std::function<void(UpdateController&)> handOverUpdates;
        // Starts the thread that ends a stalled termination; the real one by default.
        std::function<void()> startQuitFallback;
    };

    KibAppDelegate(platform::NotificationCenter& notifications, platform::UserDefaults& defaults, Hooks hooks,
                   QObject* parent = nullptr);

    // Made with the delegate, never replaced; shared with the menu and the main window.
    UpdateController& updates() { return updates_; }

    void applicationDidFinishLaunching();
    // Always false: the reopen is handled here and nothing else should happen.
    bool applicationShouldHandleReopen();
    TerminateReply applicationShouldTerminate();

    // Sleeps the fallback delay on a thread of its own, then ends the process with status 0.
    static void startQuitFallbackThread();

private:
    bool postRecoverOnReopen();
    void postPrepareForQuit(bool startFallback);

    platform::NotificationCenter& notifications_;
    UpdateController updates_;
    Hooks hooks_;
};
