/*
 * Builds the media control from MPRIS, PulseAudio and XTest parts, sharing one set of players
 * between calls and making the other parts anew.
 */
#include "app/DesktopMediaControl.h"

#include "media/MediaTargets.h"
#include "media/SessionMediaControl.h"
#include "platform/linux/LinuxMediaProbes.h"
#include "platform/linux/MprisPlayers.h"

#include <unistd.h>

std::unique_ptr<MediaControl> makeDesktopMediaControl(platform::UserDefaults& defaults, platform::Clock& clock)
{
    // The shared call queue keeps using the players until the process ends.
    static const auto players = std::make_shared<platform::linux_::MprisPlayers>();
    // The players are passed by reference too, which stays valid after a control is gone because
    // the static pointer still owns them.
    return makeSessionMediaControl(defaults, clock, *players,
                                   std::make_shared<platform::linux_::SessionBusAutomationConsent>(*players),
                                   std::make_shared<platform::linux_::PulseAudioOutputProbe>(),
                                   std::make_shared<platform::linux_::XTestMediaKey>(), players,
                                   static_cast<qint32>(getpid()));
}
