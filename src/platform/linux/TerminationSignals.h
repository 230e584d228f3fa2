#pragma once

#include <functional>

namespace platform::linux_ {

// The system's requests to end the process (SIGTERM from the session or a user, SIGINT from a
// terminal, SIGHUP when the terminal goes away) turned into a call on the main thread, so
// that they take the application's own quit path instead of killing it mid-take.
class TerminationSignals {
public:
    // Call once, on the main thread, after the application object exists.
    static bool install(std::function<void()> onRequest);
};

}  // namespace platform::linux_
