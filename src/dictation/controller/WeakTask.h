#pragma once

#include "platform/Clock.h"

#include <QPointer>

#include <functional>

// Work handed to the main queue for an object that may be gone by the time the queue gets to
// it: the object is held weakly, and the work is skipped once it has been destroyed. The
// operation is a member function or a callable taking the object; a coroutine it returns runs
// as a task of its own.

// Posts the operation once.
template <typename Object, typename Operation>
void postWeakTask(QPointer<Object> self, platform::Clock& clock, Operation operation)
{
    clock.post([self, operation] {
        if (self) {
            (void)std::invoke(operation, *self.data());
        }
    });
}

// A callback that posts the operation each time it is called.
template <typename Object, typename Operation>
std::function<void()> weakTask(QPointer<Object> self, platform::Clock& clock, Operation operation)
{
    return [self, &clock, operation] { postWeakTask(self, clock, operation); };
}
