/*
 * Starts detached threads that carry a full name for this program and a short one for the kernel.
 * Both detach forms wrap the body so that it is counted and then go through detachUncounted, where
 * the new thread names itself before it runs the body.
 */
#include "platform/NamedThread.h"

#include "platform/BackgroundWork.h"

#include <pthread.h>

namespace platform {

namespace {
// One for each thread, empty until setCurrentName runs on it.
thread_local QString t_threadName;
}

void NamedThread::detach(const QString& name, std::function<void()> body, std::function<void()> stop)
{
    // Counted in UTF-8 bytes: "audio-capture-worker" becomes "-capture-worker".
    detach(name, name.toUtf8().right(15), std::move(body), std::move(stop));
}

void NamedThread::detach(const QString& name, const QByteArray& kernelName, std::function<void()> body,
                         std::function<void()> stop)
{
    // Counted before the thread starts, so that the count has no gap while it starts.
    detachUncounted(name, kernelName, BackgroundWork::counted(std::move(body), std::move(stop)));
}

void NamedThread::detachUncounted(const QString& name, std::function<void()> body)
{
    detachUncounted(name, name.toUtf8().right(15), std::move(body));
}

void NamedThread::detachUncounted(const QString& name, const QByteArray& kernelName, std::function<void()> body)
{
    // Names and body are held by value, as the caller may return before the thread runs.
    std::thread([name, kernelName, body = std::move(body)] {
        setCurrentName(name, kernelName);
        body();
    }).detach();
}

void NamedThread::setCurrentName(const QString& name)
{
    setCurrentName(name, name.toUtf8().right(15));
}

void NamedThread::setCurrentName(const QString& name, const QByteArray& kernelName)
{
    t_threadName = name;
    // pthread_setname_np refuses a longer name outright, so one chosen by the caller is cut to its
    // first 15 bytes.
    pthread_setname_np(pthread_self(), kernelName.left(15).constData());
}

QString NamedThread::currentName()
{
    return t_threadName;
}

}  // namespace platform
