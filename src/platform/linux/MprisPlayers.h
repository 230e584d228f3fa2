#pragma once

#include "platform/MediaSession.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace platform::linux_ {

// The media players of the session bus (MPRIS), by the applications they belong to. A player's
// state is its PlaybackStatus; it is paused with Pause() only while it plays and CanPause, and
// played with Play() only while it is paused and CanPlay. Each call to a player waits at most
// the call limit; a bus error is the outcome's error text. Callable from any thread.
class MprisPlayers final : public MediaPlayerCalls, public NowPlayingProbing {
public:
    explicit MprisPlayers(int callLimitMs = 1000, int nowPlayingLimitMs = 500);

    bool isApplicationRunning(const QString& bundleID) override;
    MediaCallOutcome run(const QString& bundleID, MediaCommand command) override;
    // Asks the players of these processes' applications only: playing when one plays at a rate
    // above zero; not playing when they answered and none plays; unknown when the applications
    // have no player or none answered.
    NowPlayingState nowPlayingState(const std::vector<AudioOutputProcess>& of) override;

    struct Player {
        QString busName;
        qint32 pid = 0;
        std::optional<QString> bundleID;
    };
    // Every player on the bus, with its application when the table knows it.
    std::vector<Player> players();

private:
    struct Status {
        QString playbackStatus;
        bool canPause = false;
        bool canPlay = false;
        double rate = 1.0;
    };
    std::optional<Status> status(const QString& busName, QString* error, int limitMs);
    bool call(const QString& busName, const char* method, QString* error);
    QStringList playersOf(const QString& bundleID);
    MediaCallOutcome single(const QString& bundleID, MediaCommand command);
    MediaCallOutcome pauseBrowser(const QString& bundleID);
    MediaCallOutcome resumeBrowser(const QString& bundleID);

    const int callLimitMs_;
    const int nowPlayingLimitMs_;
    std::mutex marksLock_;
    // Players a browser pause paused, by bus name, with their browser.
    QHash<QString, QString> marked_;
};

// The file name of the executable a process's "exe" link names. A file replaced on disk since
// the process started (a package upgrade, until the program restarts) reads
// "/usr/lib/firefox-esr/firefox-esr (deleted)"; it is still that program.
QString executableOfLink(const QString& linkTarget);
// The executable's file name of a process, or an empty text when it cannot be read.
QString processExecutable(qint32 pid, const QString& processFolder = QStringLiteral("/proc"));
// Whether a process of the user with this uid (its real uid) runs one of these executables (in
// any case). Another user's login on the same machine does not count.
bool userRunsExecutable(const QStringList& executables, uint uid,
                        const QString& processFolder = QStringLiteral("/proc"));

}  // namespace platform::linux_
