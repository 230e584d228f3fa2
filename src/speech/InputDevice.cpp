/*
 * Reads the stored microphone choice and hashes a device over the same three fields its equality
 * compares, so equal devices hash alike.
 */
#include "speech/InputDevice.h"

#include "platform/UserDefaults.h"

#include <QHash>

std::optional<QString> InputDevice::savedUID(const platform::UserDefaults& defaults)
{
    auto uid = defaults.stringValue(savedUIDKey());
    if (!uid || uid->isEmpty()) {
        return std::nullopt;
    }
    return uid;
}

size_t qHash(const InputDevice& device, size_t seed)
{
    return qHashMulti(seed, device.uid, device.name, device.deviceID);
}
