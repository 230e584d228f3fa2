#pragma once

// Awaitables for QCoro coroutines that follow the Clock, so that a coroutine's delays run in
// virtual time under tests, and helpers that run blocking work off the main thread and resume
// the coroutine on the main thread afterwards.
//
// GCC 12 destroys the captures of a lambda twice when the lambda is created inside a co_await
// expression. Name the awaiter first:
//     auto decoding = platform::onWorker(clock, [path] { return decode(path); });
//     auto samples = co_await decoding;

#include "platform/BackgroundWork.h"
#include "platform/Clock.h"
#include "platform/NamedThread.h"
#include "platform/SerialExecutor.h"

#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

class SleepAwaiter {
public:
    SleepAwaiter(Clock& clock, double seconds) : clock_(clock), seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        clock_.after(seconds_, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Clock& clock_;
    double seconds_;
};

// co_await sleepFor(clock, 0.2): resumes on the main thread after the delay.
inline SleepAwaiter sleepFor(Clock& clock, double seconds)
{
    return SleepAwaiter(clock, seconds);
}

// co_await nextTurn(clock): resumes on the main thread at the next turn of the main loop.
inline SleepAwaiter nextTurn(Clock& clock)
{
    return SleepAwaiter(clock, 0.0);
}

namespace detail {

template <typename R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    template <typename F>
    void run(F& fn)
    {
        try {
            value.emplace(fn());
        } catch (...) {
            error = std::current_exception();
        }
    }
    R take()
    {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

template <>
struct Outcome<void> {
    std::exception_ptr error;
    template <typename F>
    void run(F& fn)
    {
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    }
    void take()
    {
        if (error) {
            std::rethrow_exception(error);
        }
    }
};

// Runs the function somewhere else (Start decides where), then resumes the coroutine on the
// main thread through the clock's main queue. Exceptions travel to the awaiting coroutine.
template <typename F, typename Start>
class OffMainAwaiter {
public:
    using Result = std::invoke_result_t<F&>;

    OffMainAwaiter(Clock& mainQueue, F fn, Start start)
        : mainQueue_(mainQueue), fn_(std::move(fn)), start_(std::move(start))
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // Counted from here, queued or running, until the coroutine's resumption is on the main
        // queue: a quit waits for it.
        start_(BackgroundWork::counted([this, handle] {
            outcome_.run(fn_);
            mainQueue_.post([handle] { handle.resume(); });
        }));
    }
    Result await_resume() { return outcome_.take(); }

private:
    Clock& mainQueue_;
    F fn_;
    Start start_;
    Outcome<Result> outcome_;
};

}  // namespace detail

// co_await onWorker(clock, [] { return decode(); }): runs on a pooled worker thread.
template <typename F>
auto onWorker(Clock& mainQueue, F fn)
{
    auto start = [](std::function<void()> job) { QThreadPool::globalInstance()->start(std::move(job)); };
    return detail::OffMainAwaiter<F, decltype(start)>(mainQueue, std::move(fn), start);
}

// co_await onOwnThread(clock, "name", fn): runs on a thread of its own, for blocking work that
// may last minutes (a model download) and so must not take one of the pool's few threads.
// stop, when given, asks fn to end early when the application ends (BackgroundWork).
template <typename F>
auto onOwnThread(Clock& mainQueue, QString name, F fn, std::function<void()> stop = {})
{
    auto start = [name = std::move(name), stop = std::move(stop)](std::function<void()> job) {
        NamedThread::detach(name, std::move(job), stop);
    };
    return detail::OffMainAwaiter<F, decltype(start)>(mainQueue, std::move(fn), start);
}

// co_await onExecutor(executor, clock, fn): runs on the serial executor, after what is queued.
template <typename F>
auto onExecutor(SerialExecutor& executor, Clock& mainQueue, F fn)
{
    auto start = [&executor](std::function<void()> job) { executor.submit(std::move(job)); };
    return detail::OffMainAwaiter<F, decltype(start)>(mainQueue, std::move(fn), start);
}

}  // namespace platform
