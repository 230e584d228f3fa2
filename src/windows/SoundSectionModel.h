#pragma once

#include "hud/CueChoice.h"
#include "speech/InputDeviceSnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One row of the microphone picker: its text and the device identifier it selects (none for
// the system default).
struct MicrophoneRow {
    QString title;
    std::optional<QString> uid;

    friend bool operator==(const MicrophoneRow&, const MicrophoneRow&) = default;
};

// The system default, the devices in the snapshot's order, and the saved device while it is
// unplugged, so that the picker still shows the user's choice.
QList<MicrophoneRow> microphoneRows(const InputDeviceSnapshot& snapshot, const std::optional<QString>& savedUID);

// The switch is on unless both sounds are silence.
bool soundsOn(const CueChoice& start, const CueChoice& finish);
// The system sounds a picker lists: the sounds found, and a stored system sound that has
// gone from the folder, sorted as the system list is.
QStringList systemSoundChoices(QStringList systemSoundNames, const CueChoice& current);
// A preview plays the picker's choice; silence has nothing to play.
inline bool previewEnabled(const CueChoice& choice)
{
    return choice.kind() != CueChoice::Kind::none;
}
