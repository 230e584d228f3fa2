#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>

// Starts a coroutine from a test and keeps its result for later checks; the test moves time
// (VirtualClock) until the result is there.
template <typename T>
using TaskResult = std::shared_ptr<std::optional<T>>;

namespace taskresult_detail {
template <typename T>
QCoro::Task<> store(QCoro::Task<T> task, TaskResult<T> out)
{
    *out = co_await task;
}
}  // namespace taskresult_detail

template <typename T>
TaskResult<T> startTask(QCoro::Task<T>&& task)
{
    auto out = std::make_shared<std::optional<T>>();
    taskresult_detail::store(std::move(task), out);
    return out;
}
