/*
 * Finds out which processes play sound, presses the play/pause key and tells whether a player may
 * be controlled. The audio probe drives a PulseAudio main loop of its own on the calling thread:
 * onSinkInput() fills a ProbeState until the list ends, an error occurs or time runs out. The key
 * sender opens its X display at the first press and keeps it until destruction, with a mutex
 * around each press.
 */
#include "platform/linux/LinuxMediaProbes.h"

#include "platform/linux/MediaApplications.h"

#include <X11/XF86keysym.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform::linux_ {

namespace {

// Written by the callback and read by the polling loop, both on one thread, so it needs no lock.
// The processes count only when done is set and failed is not.
struct ProbeState {
    bool done = false;
    bool failed = false;
    std::vector<AudioOutputProcess> processes;
};

QString property(pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

void onSinkInput(pa_context*, const pa_sink_input_info* info, int eol, void* data)
{
    auto* state = static_cast<ProbeState*>(data);
    // PulseAudio calls once per stream with eol 0, then a last time with a positive eol at the end
    // of the list or a negative one on error. That last call carries no stream.
    if (eol != 0) {
        state->done = true;
        state->failed = eol < 0;
        return;
    }
    if (!info || info->corked) {
        return;
    }
    bool numeric = false;
    // A stream whose process id is missing or not a number is left out, since toInt() clears the
    // flag for an empty string too.
    const qint32 pid = property(info->proplist, PA_PROP_APPLICATION_PROCESS_ID).toInt(&numeric);
    if (!numeric) {
        return;
    }
    const QString binary = property(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    const QString name = property(info->proplist, PA_PROP_APPLICATION_NAME);
    // A process that is not in the media table is still reported, with an empty application.
    state->processes.push_back({pid, applicationOfProcess(binary, name).value_or(QString())});
}

}  // namespace

std::vector<AudioOutputProcess> PulseAudioOutputProbe::outputtingProcesses()
{
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) {
        return {};
    }
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "sorbelin media probe");
    ProbeState state;
    pa_operation* operation = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds_);
    // Without NOAUTOSPAWN, merely asking could start a sound server.
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        while (!state.done && std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t now = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(now)) {
                state.failed = true;
                break;
            }
            // The connection becomes ready some rounds into the loop; the check on operation keeps
            // the request from being sent again in later rounds.
            if (now == PA_CONTEXT_READY && !operation) {
                operation = pa_context_get_sink_input_info_list(context, onSinkInput, &state);
                if (!operation) {
                    state.failed = true;
                    break;
                }
            }
            // The time left becomes the poll's timeout, so a silent server cannot hold the loop
            // past the deadline: 0.3 s into a 1 s limit it is 700000 microseconds. It is kept at 0
            // or above because a negative timeout would wait without end.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (pa_mainloop_prepare(loop, static_cast<int>(std::max<long long>(0, left.count()))) < 0 ||
                pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0) {
                state.failed = true;
                break;
            }
        }
    }
    // The callback holds a pointer to the local state, so the request is cancelled first. The
    // context goes before the loop whose API it uses.
    if (operation) {
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    if (context) {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    // A list cut short is dropped whole, so an empty result can mean either silence or a failed
    // probe.
    if (!state.done || state.failed) {
        return {};
    }
    return state.processes;
}

namespace {

// The X server reports 256 keycodes as one bit each in 32 bytes: keycode 38 held down sets bit 6
// of byte 4.
bool anyKeyDown(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char bits) { return bits != 0; });
}

}  // namespace

XTestMediaKey::~XTestMediaKey()
{
    if (display_) {
        XCloseDisplay(display_);
    }
}

void XTestMediaKey::sendPlayPause()
{
    std::lock_guard guard(lock_);
    if (!display_) {
        // A failed open leaves the pointer null, so the next press tries again.
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            return;
        }
    }
    const KeyCode key = XKeysymToKeycode(display_, XF86XK_AudioPlay);
    // Zero means that no key of the current layout carries the play symbol.
    if (key == 0) {
        return;
    }
    // The key of a take's start or end is sent just after the user pressed its chord, often
    // while the chord is still held. A chord grabbed by a program (ours) hands it every key
    // until the chord is let go, so the desktop's media-key handler would not see this one; and
    // beside a held modifier it would be another chord. A chord held on (hold to talk) does not
    // hold the key back for long.
    const auto giveUpAt = std::chrono::steady_clock::now() + kWaitForReleasedKeys;
    // When the time is up the key is sent even though something is still held.
    while (anyKeyDown(display_) && std::chrono::steady_clock::now() < giveUpAt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XTestFakeKeyEvent(display_, key, True, CurrentTime);
    XTestFakeKeyEvent(display_, key, False, CurrentTime);
    // Xlib only queues the two events, and no reply is awaited here that would push them out.
    XFlush(display_);
}

AutomationConsentStatus SessionBusAutomationConsent::status(const QString& bundleID, bool)
{
    return players_.isApplicationRunning(bundleID) ? AutomationConsentStatus::authorized
                                                   : AutomationConsentStatus::notRunning;
}

}  // namespace platform::linux_
