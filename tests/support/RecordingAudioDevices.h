#pragma once

#include "platform/AudioDevices.h"

#include <QStringList>

#include <map>
#include <mutex>
#include <vector>

// A scriptable audio-device list. Each device answers the reads the way it is set up (none
// means the read fails); listeners are recorded and fired by the test.
class RecordingAudioDevices final : public platform::AudioDevices {
public:
    struct Device {
        platform::AudioDeviceID id = 0;
        std::optional<int> inputChannels = 1;
        std::optional<QString> uid;
        std::optional<QString> name;
        std::optional<bool> alive = true;
    };

    // What the test sets up. Change it between reads as the "server" would.
    std::vector<Device> devices;
    std::optional<platform::AudioDeviceID> defaultInput;
    bool listFails = false;
    // Names of devices that answer a name query but are not in the list.
    std::map<platform::AudioDeviceID, QString> otherNames;
    // Properties whose listeners the server refuses.
    std::vector<platform::AudioDeviceProperty> refusedListeners;

    std::optional<platform::AudioDeviceID> defaultInputDevice() const override;
    std::optional<std::vector<platform::AudioDeviceID>> deviceIDs() const override;
    std::optional<int> inputChannelCount(platform::AudioDeviceID device) const override;
    std::optional<QString> deviceUID(platform::AudioDeviceID device) const override;
    std::optional<QString> deviceName(platform::AudioDeviceID device) const override;
    std::optional<bool> isAlive(platform::AudioDeviceID device) const override;
    std::optional<ListenerID> addListener(platform::AudioDeviceProperty property, std::function<void()> onChange) override;
    void removeListener(ListenerID listener) override;

    // Calls every listener of the property, as a change on the main thread would.
    void fire(platform::AudioDeviceProperty property);
    // The registered listeners, by property, in the order they were added.
    std::vector<std::pair<platform::AudioDeviceProperty, ListenerID>> registered() const;
    // "add <property> <id>" and "remove <id>" lines, in call order.
    QStringList calls() const;

    // Adds a plain input device with the given identifier and name.
    Device& addInput(platform::AudioDeviceID id, const QString& uid, const QString& name);

private:
    const Device* find(platform::AudioDeviceID device) const;

    struct Listener {
        ListenerID id;
        platform::AudioDeviceProperty property;
        std::function<void()> onChange;
    };
    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    ListenerID nextID_ = 1;
    QStringList calls_;
};
