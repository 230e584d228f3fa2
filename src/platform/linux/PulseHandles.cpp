/*
 * Releases PulseAudio objects for their unique_ptr owners. Callbacks go before the disconnect
 * because disconnecting changes the state of a context or stream, which would otherwise call into
 * an owner already being destroyed.
 */
#include "platform/linux/PulseHandles.h"

#include <pulse/pulseaudio.h>

namespace platform::linux_ {

void PulseRelease::operator()(pa_context* context) const
{
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PulseRelease::operator()(pa_operation* operation) const
{
    // Gives up this reference only; the operation itself goes on unless cancelled first, as the
    // sound player's Stream does in its destructor.
    pa_operation_unref(operation);
}

void PulseRelease::operator()(pa_stream* stream) const
{
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_started_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

void PulseRelease::operator()(pa_threaded_mainloop* loop) const
{
    // Stopping a loop whose thread never started does nothing.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

}  // namespace platform::linux_
