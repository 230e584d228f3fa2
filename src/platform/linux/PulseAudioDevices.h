#pragma once

#include "platform/AudioDevices.h"

#include <memory>

namespace platform::linux_ {

class PulseConnection;

// The sound server's sources as audio devices. Monitors of outputs are not inputs and are left
// out of the list (they still answer a name query, since one can be the default). The UID is
// the source name, the name its description, the default input the server's default source.
class PulseAudioDevices final : public AudioDevices {
public:
    explicit PulseAudioDevices(std::shared_ptr<PulseConnection> connection);

    std::optional<AudioDeviceID> defaultInputDevice() const override;
    std::optional<std::vector<AudioDeviceID>> deviceIDs() const override;
    std::optional<int> inputChannelCount(AudioDeviceID device) const override;
    std::optional<QString> deviceUID(AudioDeviceID device) const override;
    std::optional<QString> deviceName(AudioDeviceID device) const override;
    std::optional<bool> isAlive(AudioDeviceID device) const override;
    std::optional<ListenerID> addListener(AudioDeviceProperty property, std::function<void()> onChange) override;
    void removeListener(ListenerID listener) override;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform::linux_
