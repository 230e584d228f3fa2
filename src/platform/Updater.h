#pragma once

#include <functional>
#include <memory>

namespace platform {

// A software updater: it fetches the update feed, verifies updates with the build's public
// key and shows its own windows. The application only switches its automatic checks and asks
// it to check now. Main thread only.
class Updater {
public:
    virtual ~Updater() = default;

    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    virtual void checkForUpdates() = 0;
};

// Makes an updater that is already started and reports to nobody. Empty where the system has
// no update framework.
using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

}  // namespace platform
