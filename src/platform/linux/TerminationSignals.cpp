/*
 * Carries termination signals out of the handler through a pipe: the handler writes a byte, and a
 * notifier on the event loop drains it and runs the callback, which may therefore do ordinary
 * work.
 */
#include "platform/linux/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace platform::linux_ {

namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; a full pipe already holds a pending request.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

bool TerminationSignals::install(std::function<void()> onRequest)
{
    if (g_pipe[0] >= 0) {
        return false;
    }
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onRequest = std::move(onRequest)] {
        char drained[16];
        // The non-blocking read ends the loop once the pipe is empty. Three signals arriving
        // before this runs give one onRequest call.
        while (::read(g_pipe[0], drained, sizeof drained) > 0) {
        }
        onRequest();
    });
    // Handlers are installed last, so onSignal finds the pipe open.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signalNumber, &action, nullptr);
    }
    return true;
}

}  // namespace platform::linux_
