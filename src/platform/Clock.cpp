/*
 * Cancels a timer through the state its handles share; the atomic exchange lets only one call run
 * onCancel.
 */
#include "platform/Clock.h"

namespace platform {

void TimerHandle::cancel()
{
    if (!state_) {
        return;
    }
    if (state_->active.exchange(false) && state_->onCancel) {
        auto onCancel = std::move(state_->onCancel);
        state_->onCancel = nullptr;
        onCancel();
    }
}

}  // namespace platform
