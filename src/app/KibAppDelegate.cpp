#include "app/KibAppDelegate.h"

#include "core/TestMode.h"

#include "platform/NamedThread.h"
#include "platform/Notifications.h"

#include <chrono>
#include <thread>

#include <unistd.h>

KibAppDelegate::KibAppDelegate(platform::NotificationCenter& notifications, platform::UserDefaults& defaults,
                               Hooks hooks, QObject* parent)
    : QObject(parent), notifications_(notifications), updates_(defaults), hooks_(std::move(hooks))
{
    if (!hooks_.startQuitFallback) {
        hooks_.startQuitFallback = &KibAppDelegate::startQuitFallbackThread;
    }
}

void KibAppDelegate::applicationDidFinishLaunching()
{
    updates_.start();
    if (hooks_.handOverUpdates) {
        hooks_.handOverUpdates(updates_);
    }
}

bool KibAppDelegate::applicationShouldHandleReopen()
{
    return postRecoverOnReopen();
}

KibAppDelegate::TerminateReply KibAppDelegate::applicationShouldTerminate()
{
    postPrepareForQuit(!isRunningTestBundle());
    return TerminateReply::now;
}

bool KibAppDelegate::postRecoverOnReopen()
{
    notifications_.post(recoverOnReopenNotification);
    if (hooks_.showMainWindowOrDefer) {
        hooks_.showMainWindowOrDefer();
    }
    return false;
}

void KibAppDelegate::postPrepareForQuit(bool startFallback)
{
    notifications_.post(prepareForQuitNotification);
    if (startFallback) {
        hooks_.startQuitFallback();
    }
}

void KibAppDelegate::startQuitFallbackThread()
{
    // A real sleep on a thread of its own, not the clock: the main loop may be what stalls. Not
    // counted as work the quit waits for: it is what ends a quit that waits too long.
    platform::NamedThread::detachUncounted(QStringLiteral("com.orvendale.kib.quit-fallback"), [] {
        std::this_thread::sleep_for(std::chrono::duration<double>(quitFallbackSeconds));
        _exit(0);
    });
}
