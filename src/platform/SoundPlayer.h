#pragma once

#include <QByteArray>

namespace platform {

// Plays short sounds held in memory. Every play is a sound of its own: it overlaps whatever
// still plays and is never cut by a later one. Nothing waits for the sound server.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    // Starts the sound file in bytes (WAV, AIFF, CAF or Ogg) at the volume (0 to 1, a factor
    // on the samples) and returns at once. False, and nothing plays, when the bytes are no
    // sound the player can open. Call from the main thread.
    virtual bool play(const QByteArray& bytes, float volume) = 0;
};

}  // namespace platform
