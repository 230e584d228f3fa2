/*
 * Answers device queries from the source list that the shared PulseConnection keeps, so a query
 * costs a copy of that list and no round trip to the server. Each method takes its own copy, so
 * two calls in a row may see different lists. PulseConnection turns a device ID into a source
 * index and back; an ID with no matching source gives no value, except in isAlive, which says
 * false. Listeners go straight to the connection.
 */
#include "platform/linux/PulseAudioDevices.h"

#include "platform/linux/PulseConnection.h"

#include <algorithm>

namespace platform::linux_ {

namespace {

std::optional<PulseConnection::Source> findSource(const PulseConnection::Sources& all, AudioDeviceID device)
{
    // An unlisted result counts as having no devices even if it holds sources, because a refresh
    // that failed halfway still delivers what it had collected.
    if (!all.listed || device == 0) {
        return std::nullopt;
    }
    const quint32 index = PulseConnection::sourceIndex(device);
    const auto it = std::find_if(all.sources.begin(), all.sources.end(),
                                 [&](const PulseConnection::Source& s) { return s.index == index; });
    return it == all.sources.end() ? std::nullopt : std::optional(*it);
}

}  // namespace

PulseAudioDevices::PulseAudioDevices(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection))
{
}

std::optional<AudioDeviceID> PulseAudioDevices::defaultInputDevice() const
{
    const auto all = connection_->sources();
    const auto it = std::find_if(all.sources.begin(), all.sources.end(),
                                 [&](const PulseConnection::Source& s) { return s.name == all.defaultSourceName; });
    // The server makes a sink's monitor the default when no real source is left; that is no
    // input device at all.
    if (!all.listed || it == all.sources.end() || it->isMonitor) {
        return std::nullopt;
    }
    return PulseConnection::deviceID(it->index);
}

std::optional<std::vector<AudioDeviceID>> PulseAudioDevices::deviceIDs() const
{
    const auto all = connection_->sources();
    // No value means the list could not be read; an empty vector means it was read and held no
    // source other than monitors.
    if (!all.listed) {
        return std::nullopt;
    }
    std::vector<AudioDeviceID> ids;
    for (const auto& source : all.sources) {
        if (!source.isMonitor) {
            ids.push_back(PulseConnection::deviceID(source.index));
        }
    }
    return ids;
}

std::optional<int> PulseAudioDevices::inputChannelCount(AudioDeviceID device) const
{
    const auto source = findSource(connection_->sources(), device);
    if (!source) {
        return std::nullopt;
    }
    // A monitor is known but offers no input: one with 2 channels answers 0, while a microphone
    // with 2 channels answers 2.
    return source->isMonitor ? 0 : source->channels;
}

std::optional<QString> PulseAudioDevices::deviceUID(AudioDeviceID device) const
{
    const auto source = findSource(connection_->sources(), device);
    return source ? std::optional(source->name) : std::nullopt;
}

std::optional<QString> PulseAudioDevices::deviceName(AudioDeviceID device) const
{
    const auto source = findSource(connection_->sources(), device);
    return source ? std::optional(source->description) : std::nullopt;
}

std::optional<bool> PulseAudioDevices::isAlive(AudioDeviceID device) const
{
    const auto all = connection_->sources();
    if (!all.listed) {
        // No server: no device is there.
        return false;
    }
    // Searches the copy checked above, so both tests speak of one moment. A monitor counts as
    // alive.
    return findSource(all, device).has_value();
}

std::optional<AudioDevices::ListenerID> PulseAudioDevices::addListener(AudioDeviceProperty property,
                                                                       std::function<void()> onChange)
{
    return connection_->addListener(property, std::move(onChange));
}

void PulseAudioDevices::removeListener(ListenerID listener)
{
    connection_->removeListener(listener);
}

}  // namespace platform::linux_
