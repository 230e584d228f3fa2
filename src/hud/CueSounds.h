#pragma once

#include <QString>

// The start and stop sounds of a take and the named system sounds. The player reads the
// stored choices ("kib.cueStart", "kib.cueFinish") itself each time it plays.
class CueSounds {
public:
    virtual ~CueSounds() = default;
    // Loads every cue's sound data once; a sound that cannot be found is skipped.
    virtual void preloadCues() = 0;
    virtual void playStartCue() = 0;
    virtual void playFinishCue() = 0;
    // Plays a named system sound ("Tink") at the volume; false when the sound does not exist.
    virtual bool playSystemSound(const QString& name, double volume) = 0;
    // The system's alert beep.
    virtual void beep() = 0;
};
