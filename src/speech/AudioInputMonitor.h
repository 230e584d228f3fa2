#pragma once

#include "platform/AudioDevices.h"

#include <functional>
#include <utility>
#include <vector>

// Tells its owner when the device list or the system default input changes. One per
// dictation controller, started once; the change closure runs on the main thread.
class AudioInputMonitor {
public:
    explicit AudioInputMonitor(platform::AudioDevices& system);
    ~AudioInputMonitor();

    AudioInputMonitor(const AudioInputMonitor&) = delete;
    AudioInputMonitor& operator=(const AudioInputMonitor&) = delete;

    // Replaces any earlier listeners with one for the device list and one for the default input.
    void start(std::function<void()> onChange);
    void stop();

    // The listeners that were added, in the order they were added.
    const std::vector<std::pair<platform::AudioDeviceProperty, platform::AudioDevices::ListenerID>>& listeners() const
    {
        return listeners_;
    }

private:
    platform::AudioDevices& system_;
    std::vector<std::pair<platform::AudioDeviceProperty, platform::AudioDevices::ListenerID>> listeners_;
};
