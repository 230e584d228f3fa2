#pragma once

#include "core/KibError.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// What became of a coroutine that a test started: whether it ended, its value, its error.
template <typename T>
struct TaskOutcome {
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;

    bool succeeded() const { return done && !error; }
    template <typename E>
    bool failedWith() const
    {
        if (!done || !error) {
            return false;
        }
        try {
            std::rethrow_exception(error);
        } catch (const E&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    QString errorText() const { return describeError(error); }
};

// Awaits the task and records how it ended; keep the returned task alive (or drop it: the
// coroutine runs on either way).
template <typename T>
QCoro::Task<> observeTask(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

template <typename T>
std::shared_ptr<TaskOutcome<T>> observe(QCoro::Task<T> task)
{
    auto outcome = std::make_shared<TaskOutcome<T>>();
    observeTask(std::move(task), outcome);
    return outcome;
}
