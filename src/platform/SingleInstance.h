#pragma once

#include <functional>

namespace platform {

// One running copy of the application per user. Launching the application again while it
// runs reaches the running copy, which treats it as a request to reopen, and the new launch
// ends.
class SingleInstance {
public:
    enum class Outcome {
        // This process is the running copy; onReopen runs on the main thread for every later
        // launch.
        primary,
        // Another copy runs and confirmed the reopen request; this process should end.
        handedToRunning,
        // Another copy holds the claim but could not be reached.
        runningUnreachable,
    };

    virtual ~SingleInstance() = default;

    // Claims the application for this process or hands the launch to the running copy.
    // Call once, on the main thread, before the main loop runs.
    virtual Outcome start(std::function<void()> onReopen) = 0;
};

}  // namespace platform
