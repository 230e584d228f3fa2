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

void NamedThread::setCurrentName(const QString& name)
{
    t_threadName = name;
    QByteArray kernelName = name.toUtf8();
    if (kernelName.size() > 15) {
        kernelName = kernelName.right(15);
    }
    pthread_setname_np(pthread_self(), kernelName.constData());
}

QString NamedThread::currentName()
{
    return t_threadName;
}

}  // namespace platform
