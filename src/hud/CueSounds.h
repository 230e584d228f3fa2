#pragma once

#include <QString>
#include <QStringList>

class CueChoice;

// The start and stop sounds of a take and the named system sounds. The player reads the
// stored choices ("kib.cueStart", "kib.cueFinish") itself each time it plays. Main thread only.
class CueSounds {
public:
    virtual ~CueSounds() = default;
    // Loads every cue's sound data once; a sound that cannot be found is skipped.
    virtual void preloadCues() = 0;
    virtual void playStartCue() = 0;
    virtual void playFinishCue() = 0;
    // Plays a choice as the start sound (finish false) or the stop sound (finish true); also
    // the preview of the sound pickers. Returns at once; overlaps what still plays.
    virtual void playCue(const CueChoice& choice, bool finish) = 0;
    // The names of the system sounds that a choice can name, sorted for a picker.
    virtual QStringList systemSoundNames() const = 0;
    // Plays a named system sound ("Tink") at the volume; false when the sound does not exist.
    virtual bool playSystemSound(const QString& name, double volume) = 0;
    // The system's alert beep.
    virtual void beep() = 0;
};
