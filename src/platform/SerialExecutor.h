#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// One named thread that runs submitted jobs one after another, in submission order.
class SerialExecutor {
public:
    explicit SerialExecutor(QString name);
    // Runs what is already queued, then stops the thread.
    ~SerialExecutor();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    const QString& name() const { return name_; }
    void submit(std::function<void()> job);
    // Blocks until every job submitted before the call has run. Not for the main thread of
    // the running application; tests and shutdown use it.
    void waitIdle();

private:
    void run();

    QString name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
