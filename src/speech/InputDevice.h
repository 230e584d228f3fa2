#pragma once

#include "core/SettingsKeys.h"
#include "platform/AudioDevices.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

using AudioDeviceID = platform::AudioDeviceID;

// One audio input device. The uid is what is saved as the user's choice.
struct InputDevice {
    QString uid;
    QString name;  // "Microphone" when the device has none
    AudioDeviceID deviceID = 0;

    friend bool operator==(const InputDevice&, const InputDevice&) = default;

    // The settings key of the user's chosen microphone.
    static QString savedUIDKey() { return settings::inputDeviceUID.name; }
    // The saved choice; none when absent or empty (the system default input is used then).
    static std::optional<QString> savedUID(const platform::UserDefaults& defaults);
};

size_t qHash(const InputDevice& device, size_t seed = 0);

Q_DECLARE_METATYPE(InputDevice)
