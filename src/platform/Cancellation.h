#pragma once

#include <atomic>
#include <exception>
#include <memory>

namespace platform {

// The error of work that stopped because it was cancelled or overtaken by newer work. Callers
// tell it apart from real failures by its type.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// A cancellation request shared between the side that may cancel and the work that looks at
// it. Copies share one state; a default-made flag can be cancelled like any other. Safe from
// any thread.
class CancelFlag {
public:
    CancelFlag() : state_(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const { state_->store(true); }
    bool isCancelled() const { return state_->load(); }
    // Throws CancellationError once cancelled.
    void throwIfCancelled() const
    {
        if (isCancelled()) {
            throw CancellationError();
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> state_;
};

}  // namespace platform
