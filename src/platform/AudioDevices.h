#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform {

// The sound server's number for one audio device. 0 never names a device.
using AudioDeviceID = quint32;

// What a device-list listener follows.
enum class AudioDeviceProperty {
    deviceList,    // devices appearing or disappearing
    defaultInput,  // the system default input device
};

// The machine's audio devices as the sound server sees them, read property by property so that
// the device-list rules live in the system code. Every read may fail (none), and a failure is
// the caller's to absorb. Reads answer from what the server last reported and never wait for
// it, so they are safe on the main thread.
class AudioDevices {
public:
    using ListenerID = quint64;

    virtual ~AudioDevices() = default;

    // The system default input device; none when it cannot be read, or when it is no
    // microphone but what an output plays (a sound server's monitor).
    virtual std::optional<AudioDeviceID> defaultInputDevice() const = 0;
    // Every device, in the server's order; none when the list cannot be read.
    virtual std::optional<std::vector<AudioDeviceID>> deviceIDs() const = 0;
    // How many input channels the device has (0 for an output-only device); none when unreadable.
    virtual std::optional<int> inputChannelCount(AudioDeviceID device) const = 0;
    // The device's stable identifier, the one saved as the user's choice; none when unreadable.
    virtual std::optional<QString> deviceUID(AudioDeviceID device) const = 0;
    // The device's display name; none when unreadable.
    virtual std::optional<QString> deviceName(AudioDeviceID device) const = 0;
    // Whether the device is still present; none when that cannot be told.
    virtual std::optional<bool> isAlive(AudioDeviceID device) const = 0;

    // Calls onChange on the main thread whenever the property changes. Returns the listener's
    // identifier, or none when the listener could not be added.
    virtual std::optional<ListenerID> addListener(AudioDeviceProperty property, std::function<void()> onChange) = 0;
    // Once this returns, the listener is never called again.
    virtual void removeListener(ListenerID listener) = 0;
};

}  // namespace platform
