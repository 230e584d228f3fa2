#pragma once

#include "media/BrowserMedia.h"
#include "media/ScriptedMediaPlayer.h"

#include <memory>
#include <vector>

namespace platform {
class Clock;
class UserDefaults;
}  // namespace platform

class SessionMediaControl;

// The two music players and the five browsers, each checked for running by its identifier
// and for consent through the given guard, with every call going through the shared queue.
struct MediaTargets {
    std::vector<std::shared_ptr<MediaPlaybackControlling>> players;
    std::vector<std::shared_ptr<BrowserMediaControlling>> browsers;
};
MediaTargets scriptedMediaTargets(platform::MediaPlayerCalls& calls,
                                  std::shared_ptr<platform::AutomationConsentProviding> consent);

// Media control over the desktop's players, sound server, media key and consent.
std::unique_ptr<SessionMediaControl> makeSessionMediaControl(
    platform::UserDefaults& defaults, platform::Clock& clock, platform::MediaPlayerCalls& calls,
    std::shared_ptr<platform::AutomationConsentProviding> consent, std::shared_ptr<platform::AudioActivityProbing> audio,
    std::shared_ptr<platform::MediaKeySending> mediaKey, std::shared_ptr<platform::NowPlayingProbing> nowPlaying,
    qint32 ownPID);
