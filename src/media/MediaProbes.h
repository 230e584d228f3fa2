#pragma once

#include "platform/MediaSession.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

using platform::AudioActivityProbing;
using platform::AudioOutputProcess;
using platform::MediaKeySending;
using platform::NowPlayingProbing;
using platform::NowPlayingState;

QString nowPlayingStateName(NowPlayingState state);

// The media applications that only the play/pause media key can pause.
const QStringList& mediaKeyApplicationIDs();

// The outputting processes the media key may control: those of the known media applications,
// other than this application's and the players paused by their own calls.
std::vector<AudioOutputProcess> mediaKeyTargets(const std::vector<AudioOutputProcess>& outputting, qint32 ownPID,
                                                const QSet<QString>& scriptedPlayerIDs);
// The key targets of the later list whose process was not outputting at all before the key.
std::vector<AudioOutputProcess> newlyStartedKeyTargets(const std::vector<AudioOutputProcess>& before,
                                                       const std::vector<AudioOutputProcess>& after, qint32 ownPID,
                                                       const QSet<QString>& scriptedPlayerIDs);
// Whether the take's end may press the key again: something was paused by it, nothing plays,
// and none of what it paused has started again by itself.
bool shouldResumeMediaKey(const std::vector<AudioOutputProcess>& held, const std::vector<AudioOutputProcess>& outputting,
                          NowPlayingState nowPlaying);
