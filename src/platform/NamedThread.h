#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <thread>

namespace platform {

// A thread with a name of our own. The kernel keeps only 15 bytes of a thread's name, so the
// kernel sees the tail of the name (the distinctive part) and the full name stays here.
class NamedThread {
public:
    // Starts the body at once on a detached thread. While it runs, and until what the body
    // captured is let go of, it counts as background work (BackgroundWork), which the
    // application waits for at quit; stop, when given, asks the body to end early then.
    static void detach(const QString& name, std::function<void()> body, std::function<void()> stop = {});
    // The same, with the name the kernel shows (at most 15 bytes) chosen by the caller.
    static void detach(const QString& name, const QByteArray& kernelName, std::function<void()> body,
                       std::function<void()> stop = {});
    // A detached thread that nobody waits for, the quit included: only for a body that reaches
    // nothing the application takes down.
    static void detachUncounted(const QString& name, std::function<void()> body);
    static void detachUncounted(const QString& name, const QByteArray& kernelName, std::function<void()> body);

    static void setCurrentName(const QString& name);
    static void setCurrentName(const QString& name, const QByteArray& kernelName);
    // The full name given to the calling thread, or an empty text.
    static QString currentName();
};

}  // namespace platform
