#pragma once

#include "platform/AudioInput.h"

#include <memory>

namespace platform::linux_ {

class PulseConnection;

// Record streams of the sound server, asked for 16 kHz mono float so that the server does any
// resampling, connected to a source by name.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(std::shared_ptr<PulseConnection> connection);

    std::unique_ptr<AudioInputStream> makeStream() override;

    // What the server is asked for: small fragments, so that the first samples of a take
    // arrive within about two fragments of the start. Halving this again doubles the wake-ups
    // of the client for a few milliseconds less.
    static constexpr int fragmentFrames = 160;  // 10 ms
    // Larger reads are handed to the tap in pieces of at most this many frames.
    static constexpr int tapFrames = 1024;

private:
    std::shared_ptr<PulseConnection> connection_;
};

}  // namespace platform::linux_
