#pragma once

#include "platform/MediaSession.h"

#include <chrono>
#include <mutex>

typedef struct _XDisplay Display;

namespace platform::linux_ {

class MprisPlayers;

// The sound server's playback streams that are not corked, with the process behind each and
// its application from the media table. Each probe is a short connection of its own, bounded
// in time.
class PulseAudioOutputProbe final : public AudioActivityProbing {
public:
    explicit PulseAudioOutputProbe(double limitSeconds = 1.0) : limitSeconds_(limitSeconds) {}
    std::vector<AudioOutputProcess> outputtingProcesses() override;

private:
    double limitSeconds_;
};

// The XF86AudioPlay key, pressed and released through XTest on a display connection of its
// own (the key is sent from a worker thread), which the desktop routes to its player.
class XTestMediaKey final : public MediaKeySending {
public:
    // How long a press waits for the keys the user holds to be let go; well inside the time
    // media control allows one command.
    static constexpr std::chrono::milliseconds kWaitForReleasedKeys{800};

    XTestMediaKey() = default;
    ~XTestMediaKey() override;
    void sendPlayPause() override;

private:
    std::mutex lock_;
    Display* display_ = nullptr;
};

// The session bus asks no permission to control a player: a running target is allowed, any
// other is not running.
class SessionBusAutomationConsent final : public AutomationConsentProviding {
public:
    explicit SessionBusAutomationConsent(MediaPlayerCalls& players) : players_(players) {}
    AutomationConsentStatus status(const QString& bundleID, bool ask) override;

private:
    MediaPlayerCalls& players_;
};

}  // namespace platform::linux_
