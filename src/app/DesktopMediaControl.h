#pragma once

#include "media/MediaControl.h"

#include <memory>

namespace platform {
class Clock;
class UserDefaults;
}  // namespace platform

// Media control over this desktop: the MPRIS players of the session bus, the sound server's
// playback streams, the XTest media key.
std::unique_ptr<MediaControl> makeDesktopMediaControl(platform::UserDefaults& defaults, platform::Clock& clock);
