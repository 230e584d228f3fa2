/*
 * Answers device queries from fields the test fills in, and keeps the listeners so the test can
 * fire them itself. The mutex guards the listeners, their ids and the call log; the scripted
 * fields are read without it, so change them only while no other thread is querying. Queries leave
 * no trace in the log, which holds only the adding and removing of listeners.
 */
#include "RecordingAudioDevices.h"

#include <algorithm>

namespace {

QString propertyName(platform::AudioDeviceProperty property)
{
    return property == platform::AudioDeviceProperty::deviceList ? QStringLiteral("deviceList")
                                                                 : QStringLiteral("defaultInput");
}

}  // namespace

// The pointer leads into the devices vector and is good only until that vector changes.
const RecordingAudioDevices::Device* RecordingAudioDevices::find(platform::AudioDeviceID device) const
{
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == device; });
    return it == devices.end() ? nullptr : &*it;
}

std::optional<platform::AudioDeviceID> RecordingAudioDevices::defaultInputDevice() const
{
    return defaultInput;
}

std::optional<std::vector<platform::AudioDeviceID>> RecordingAudioDevices::deviceIDs() const
{
    if (listFails) {
        // A failed read, which callers can tell from an empty list.
        return std::nullopt;
    }
    std::vector<platform::AudioDeviceID> ids;
    for (const Device& d : devices) {
        ids.push_back(d.id);
    }
    return ids;
}

std::optional<int> RecordingAudioDevices::inputChannelCount(platform::AudioDeviceID device) const
{
    const Device* d = find(device);
    return d ? d->inputChannels : std::nullopt;
}

std::optional<QString> RecordingAudioDevices::deviceUID(platform::AudioDeviceID device) const
{
    const Device* d = find(device);
    return d ? d->uid : std::nullopt;
}

std::optional<QString> RecordingAudioDevices::deviceName(platform::AudioDeviceID device) const
{
    if (const Device* d = find(device)) {
        // A listed device answers for itself, even with no name; otherNames is asked only about
        // unlisted ones.
        return d->name;
    }
    const auto other = otherNames.find(device);
    return other == otherNames.end() ? std::nullopt : std::optional<QString>(other->second);
}

std::optional<bool> RecordingAudioDevices::isAlive(platform::AudioDeviceID device) const
{
    const Device* d = find(device);
    // An unlisted device is reported as not alive, while a listed one whose alive is unset gives a
    // failed read.
    return d ? d->alive : std::optional<bool>(false);
}

std::optional<platform::AudioDevices::ListenerID> RecordingAudioDevices::addListener(
    platform::AudioDeviceProperty property, std::function<void()> onChange)
{
    std::lock_guard lock(mutex_);
    if (std::find(refusedListeners.begin(), refusedListeners.end(), property) != refusedListeners.end()) {
        // A refusal is logged but uses up no id, so the next accepted listener gets the number
        // this one would have had.
        calls_ << QStringLiteral("add %1 refused").arg(propertyName(property));
        return std::nullopt;
    }
    // Ids count up from 1 and are not reused after a removal. A first listener on the device list
    // logs "add deviceList 1", and its removal "remove 1".
    const ListenerID id = nextID_++;
    listeners_.push_back(Listener{id, property, std::move(onChange)});
    calls_ << QStringLiteral("add %1 %2").arg(propertyName(property)).arg(id);
    return id;
}

void RecordingAudioDevices::removeListener(ListenerID listener)
{
    std::lock_guard lock(mutex_);
    // Logged even when no listener has this id, so a repeated removal shows up in calls().
    calls_ << QStringLiteral("remove %1").arg(listener);
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == listener; });
}

void RecordingAudioDevices::fire(platform::AudioDeviceProperty property)
{
    // Callbacks are copied under the lock and run after it is released, because one that adds or
    // removes a listener takes the same mutex. A listener removed by an earlier callback in the
    // same round is therefore still called.
    std::vector<std::function<void()>> toCall;
    {
        std::lock_guard lock(mutex_);
        for (const Listener& l : listeners_) {
            if (l.property == property) {
                toCall.push_back(l.onChange);
            }
        }
    }
    for (const auto& fn : toCall) {
        fn();
    }
}

std::vector<std::pair<platform::AudioDeviceProperty, platform::AudioDevices::ListenerID>>
RecordingAudioDevices::registered() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<platform::AudioDeviceProperty, ListenerID>> result;
    for (const Listener& l : listeners_) {
        result.emplace_back(l.property, l.id);
    }
    return result;
}

QStringList RecordingAudioDevices::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

RecordingAudioDevices::Device& RecordingAudioDevices::addInput(platform::AudioDeviceID id, const QString& uid,
                                                               const QString& name)
{
    devices.push_back(Device{id, 1, uid, name, true});
    // The reference is good only until the next device is added, since the vector may move its
    // elements.
    return devices.back();
}
