/*
 * Takes a picture of the audio inputs and answers questions from it without going back to the
 * system. current() reads the default input and the usable devices, sorts them and finds the
 * default's name. The lookups then check a saved uid against that list: resolvedSavedUID() decides
 * whether the choice still counts, and both the recording device and the menu label follow from
 * it, falling back to the system default when it does not.
 */
#include "speech/InputDeviceSnapshot.h"

#include "platform/NameOrder.h"

#include <algorithm>

namespace {

const QString kUnnamedDevice = QStringLiteral("Microphone");

std::optional<InputDevice> readDevice(const platform::AudioDevices& system, AudioDeviceID id)
{
    const auto channels = system.inputChannelCount(id);
    if (!channels || *channels <= 0) {
        return std::nullopt;
    }
    // A failed read and an empty uid are treated alike: without a uid the device could not be
    // matched to a saved choice.
    const QString uid = system.deviceUID(id).value_or(QString());
    if (uid.isEmpty()) {
        return std::nullopt;
    }
    QString name = system.deviceName(id).value_or(QString());
    if (name.isEmpty()) {
        name = kUnnamedDevice;
    }
    return InputDevice{uid, name, id};
}

// Names in the user's language order, ignoring letter case; equal names keep the server's order.
void sortByName(QList<InputDevice>& devices)
{
    const platform::NameOrder before;
    std::stable_sort(devices.begin(), devices.end(),
                     [&](const InputDevice& a, const InputDevice& b) { return before(a.name, b.name); });
}

}  // namespace

InputDeviceSnapshot InputDeviceSnapshot::current(const platform::AudioDevices& system)
{
    InputDeviceSnapshot snapshot;
    snapshot.defaultDeviceID = system.defaultInputDevice().value_or(0);
    for (const AudioDeviceID id : system.deviceIDs().value_or(std::vector<AudioDeviceID>{})) {
        if (auto device = readDevice(system, id)) {
            snapshot.devices.append(std::move(*device));
        }
    }
    sortByName(snapshot.devices);

    if (snapshot.defaultDeviceID == 0) {
        return snapshot;
    }
    const auto kept = std::find_if(snapshot.devices.cbegin(), snapshot.devices.cend(),
                                   [&](const InputDevice& d) { return d.deviceID == snapshot.defaultDeviceID; });
    // The listed name is preferred because readDevice() has already replaced an empty one with the
    // placeholder. The system is asked only when the default was left out of the list, for example
    // for lack of a uid.
    snapshot.defaultDeviceName = kept != snapshot.devices.cend()
                                     ? kept->name
                                     : system.deviceName(snapshot.defaultDeviceID).value_or(QString());
    return snapshot;
}

std::optional<QString> InputDeviceSnapshot::resolvedSavedUID(const std::optional<QString>& savedUID) const
{
    if (!savedUID || savedUID->isEmpty()) {
        return std::nullopt;
    }
    const bool present = std::any_of(devices.cbegin(), devices.cend(),
                                     [&](const InputDevice& d) { return d.uid == *savedUID; });
    return present ? savedUID : std::nullopt;
}

std::optional<AudioDeviceID> InputDeviceSnapshot::captureDeviceID(const std::optional<QString>& savedUID) const
{
    if (const auto uid = resolvedSavedUID(savedUID)) {
        // resolvedSavedUID() has just found this uid in the same list, so the search cannot reach
        // the end and the result is used unchecked.
        const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                         [&](const InputDevice& d) { return d.uid == *uid; });
        // An id of 0 means no device, so such a match falls through to the default.
        if (device->deviceID != 0) {
            return device->deviceID;
        }
    }
    if (defaultDeviceID != 0) {
        return defaultDeviceID;
    }
    return std::nullopt;
}

QString InputDeviceSnapshot::systemDefaultLabel() const
{
    if (defaultDeviceName.isEmpty()) {
        return QStringLiteral("System Default");
    }
    return QStringLiteral("System Default (%1)").arg(defaultDeviceName);
}

QString InputDeviceSnapshot::defaultMarker()
{
    return QStringLiteral(" (System Default)");
}

// A saved device that is no longer present counts as no choice: with "USB Mic" as the default, the
// label becomes "USB Mic (System Default)".
QString InputDeviceSnapshot::menuLabel(const std::optional<QString>& savedUID) const
{
    if (const auto uid = resolvedSavedUID(savedUID)) {
        return deviceName(uid, kUnnamedDevice);
    }
    const QString name = defaultDeviceName.isEmpty() ? kUnnamedDevice : defaultDeviceName;
    return name + defaultMarker();
}

QString InputDeviceSnapshot::deviceName(const std::optional<QString>& uid, const QString& fallback) const
{
    if (!uid) {
        return fallback;
    }
    const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                     [&](const InputDevice& d) { return d.uid == *uid; });
    if (device == devices.cend() || device->name.isEmpty()) {
        return fallback;
    }
    return device->name;
}
