#include "platform/SerialExecutor.h"

#include "platform/BackgroundWork.h"
#include "platform/NamedThread.h"

namespace platform {

SerialExecutor::SerialExecutor(QString name) : name_(std::move(name))
{
    thread_ = std::thread([this] { run(); });
}

SerialExecutor::~SerialExecutor()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialExecutor::submit(std::function<void()> job)
{
    // Counted from here until it has run: a quit lets what is queued run before it takes down
    // what the jobs reach.
    auto counted = BackgroundWork::counted(std::move(job));
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(counted));
    }
    wake_.notify_one();
}

void SerialExecutor::waitIdle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !running_; });
}

void SerialExecutor::run()
{
    NamedThread::setCurrentName(name_);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and nothing left to run
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        if (jobs_.empty()) {
            idle_.notify_all();
        }
    }
}

}  // namespace platform
