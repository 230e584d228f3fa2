/*
 * Decides which sounding processes the play/pause key may act on, and whether it may be pressed
 * again later. Lists of outputting processes are filtered by known application, compared before
 * and after the key, and finally checked against what was held. Applications are matched by bundle
 * identifier, processes by pid, and the results depend on the arguments alone.
 */
#include "media/MediaProbes.h"

namespace {

// The dot keeps longer names apart: "org.videolan.vlc.helper" is inside "org.videolan.vlc", but
// "org.videolan.vlcx" is not.
bool isOrIsInside(const QString& bundleID, const QString& application)
{
    return bundleID == application || bundleID.startsWith(application + u'.');
}

}  // namespace

QString nowPlayingStateName(NowPlayingState state)
{
    switch (state) {
    case NowPlayingState::playing:
        return QStringLiteral("playing");
    case NowPlayingState::notPlaying:
        return QStringLiteral("notPlaying");
    case NowPlayingState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

const QStringList& mediaKeyApplicationIDs()
{
    static const QStringList ids{
        QStringLiteral("org.mozilla.firefox"),        QStringLiteral("com.operasoftware.Opera"),
        QStringLiteral("com.vivaldi.Vivaldi"),        QStringLiteral("app.zen-browser"),
        QStringLiteral("org.chromium.Chromium"),      QStringLiteral("com.apple.TV"),
        QStringLiteral("com.apple.podcasts"),         QStringLiteral("com.apple.QuickTimePlayerX"),
        QStringLiteral("org.videolan.vlc"),           QStringLiteral("com.colliderli.iina"),
    };
    return ids;
}

std::vector<AudioOutputProcess> mediaKeyTargets(const std::vector<AudioOutputProcess>& outputting, qint32 ownPID,
                                                const QSet<QString>& scriptedPlayerIDs)
{
    std::vector<AudioOutputProcess> targets;
    for (const AudioOutputProcess& process : outputting) {
        if (process.pid == ownPID) {
            continue;
        }
        bool known = false;
        for (const QString& application : mediaKeyApplicationIDs()) {
            if (isOrIsInside(process.bundleID, application)) {
                known = true;
                break;
            }
        }
        if (!known) {
            continue;
        }
        // A known application is still dropped when it is also a scripted player, since its own
        // calls handle it.
        bool scripted = false;
        for (const QString& player : scriptedPlayerIDs) {
            scripted = scripted || isOrIsInside(process.bundleID, player);
        }
        if (!scripted) {
            targets.push_back(process);
        }
    }
    return targets;
}

std::vector<AudioOutputProcess> newlyStartedKeyTargets(const std::vector<AudioOutputProcess>& before,
                                                       const std::vector<AudioOutputProcess>& after, qint32 ownPID,
                                                       const QSet<QString>& scriptedPlayerIDs)
{
    // Takes every earlier process, without the target filter, so that one already sounding is not
    // reported as started.
    QSet<qint32> earlier;
    for (const AudioOutputProcess& process : before) {
        earlier.insert(process.pid);
    }
    std::vector<AudioOutputProcess> started;
    for (const AudioOutputProcess& process : mediaKeyTargets(after, ownPID, scriptedPlayerIDs)) {
        if (!earlier.contains(process.pid)) {
            started.push_back(process);
        }
    }
    return started;
}

bool shouldResumeMediaKey(const std::vector<AudioOutputProcess>& held, const std::vector<AudioOutputProcess>& outputting,
                          NowPlayingState nowPlaying)
{
    // The key is a toggle, so an unknown state refuses just as playing does: a press could pause
    // something instead of resuming it.
    if (held.empty() || nowPlaying != NowPlayingState::notPlaying) {
        return false;
    }
    for (const AudioOutputProcess& process : outputting) {
        for (const AudioOutputProcess& paused : held) {
            // One held process sounding again is enough to refuse: with 10 and 20 held and 20
            // outputting, the answer is false.
            if (paused.pid == process.pid) {
                return false;
            }
        }
    }
    return true;
}
