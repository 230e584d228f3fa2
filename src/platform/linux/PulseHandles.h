#pragma once

#include <memory>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

namespace platform::linux_ {

// Owners of the PulseAudio objects this code creates. Dropping a context or a stream first
// takes its callbacks away and disconnects it, so that nothing calls into its former owner;
// both, and an operation, are dropped with the loop's lock held or on the loop's thread.
// Dropping the loop stops its thread, and is done with the lock released.
struct PulseRelease {
    void operator()(pa_context* context) const;
    void operator()(pa_operation* operation) const;
    void operator()(pa_stream* stream) const;
    void operator()(pa_threaded_mainloop* loop) const;
};

using PulseContext = std::unique_ptr<pa_context, PulseRelease>;
using PulseOperation = std::unique_ptr<pa_operation, PulseRelease>;
using PulseStream = std::unique_ptr<pa_stream, PulseRelease>;
using PulseLoop = std::unique_ptr<pa_threaded_mainloop, PulseRelease>;

}  // namespace platform::linux_
