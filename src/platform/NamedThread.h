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
    // Starts the body at once on a detached thread that nobody waits for.
    static void detach(const QString& name, std::function<void()> body);
    // The same, with the name the kernel shows (at most 15 bytes) chosen by the caller.
    static void detach(const QString& name, const QByteArray& kernelName, std::function<void()> body);

    static void setCurrentName(const QString& name);
    static void setCurrentName(const QString& name, const QByteArray& kernelName);
    // The full name given to the calling thread, or an empty text.
    static QString currentName();
};

}  // namespace platform
