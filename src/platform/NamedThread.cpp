#include "platform/NamedThread.h"

#include <pthread.h>

namespace platform {

namespace {
thread_local QString t_threadName;
}

void NamedThread::detach(const QString& name, std::function<void()> body)
{
    std::thread([name, body = std::move(body)] {
        setCurrentName(name);
        body();
    }).detach();
}

void NamedThread::detach(const QString& name, const QByteArray& kernelName, std::function<void()> body)
{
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
    pthread_setname_np(pthread_self(), kernelName.left(15).constData());
}

QString NamedThread::currentName()
{
    return t_threadName;
}

}  // namespace platform
