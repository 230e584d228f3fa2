/*
 * Builds the lists the sound pickers offer, so that a stored choice still has an entry when its
 * device or sound is missing.
 */
#include "windows/SoundSectionModel.h"

#include "platform/NameOrder.h"

#include <algorithm>

QList<MicrophoneRow> microphoneRows(const InputDeviceSnapshot& snapshot, const std::optional<QString>& savedUID)
{
    QList<MicrophoneRow> rows{{snapshot.systemDefaultLabel(), std::nullopt}};
    bool savedIsPresent = false;
    for (const InputDevice& device : snapshot.devices) {
        rows.append({device.name, device.uid});
        savedIsPresent = savedIsPresent || (savedUID && device.uid == *savedUID);
    }
    // With devices a and b and a saved c, the list ends in a row that still carries c as its
    // identifier.
    if (savedUID && !savedIsPresent) {
        rows.append({QStringLiteral("Saved microphone (unplugged)"), savedUID});
    }
    return rows;
}

bool soundsOn(const CueChoice& start, const CueChoice& finish)
{
    return start.kind() != CueChoice::Kind::none || finish.kind() != CueChoice::Kind::none;
}

QStringList systemSoundChoices(QStringList systemSoundNames, const CueChoice& current)
{
    if (current.kind() != CueChoice::Kind::system || systemSoundNames.contains(current.systemName())) {
        return systemSoundNames;
    }
    // The list came by value, so the caller's copy keeps its order.
    systemSoundNames.append(current.systemName());
    std::sort(systemSoundNames.begin(), systemSoundNames.end(), platform::NameOrder());
    return systemSoundNames;
}
