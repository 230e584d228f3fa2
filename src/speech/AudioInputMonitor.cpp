#include "speech/AudioInputMonitor.h"

AudioInputMonitor::AudioInputMonitor(platform::AudioDevices& system) : system_(system) {}

AudioInputMonitor::~AudioInputMonitor()
{
    stop();
}

void AudioInputMonitor::start(std::function<void()> onChange)
{
    stop();
    for (const auto property : {platform::AudioDeviceProperty::deviceList, platform::AudioDeviceProperty::defaultInput}) {
        // A listener the server refuses is simply not kept; the other one still reports.
        if (const auto id = system_.addListener(property, onChange)) {
            listeners_.emplace_back(property, *id);
        }
    }
}

void AudioInputMonitor::stop()
{
    for (const auto& [property, id] : listeners_) {
        system_.removeListener(id);
    }
    listeners_.clear();
}
