#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A pretend MPRIS player (tests/media/helpers/PretendPlayer.cpp) run under the executable name
// of the application it stands for, so that the media layer identifies it as it would the real
// one. Needs the session bus and the sound server of the test desktop.
class PretendPlayer {
public:
    // arguments: "--name spotify" or "--chromium", then "--status Paused", "--hang", "--media-key".
    PretendPlayer(const QString& executable, const QStringList& arguments);
    ~PretendPlayer();

    PretendPlayer(const PretendPlayer&) = delete;
    PretendPlayer& operator=(const PretendPlayer&) = delete;

    // Starts it and waits until it owns its name.
    bool start(int timeoutMs = 10000);
    const QString& busName() const { return busName_; }
    qint64 pid() const { return process_.processId(); }
    // "Playing", "Paused", "Stopped", or an empty text when it does not answer.
    QString playbackStatus() const;
    // Calls Play, Pause or PlayPause as a user's remote would.
    bool call(const QString& method) const;
    // Whether the sound server has an uncorked playback stream of this process.
    bool outputting() const;

private:
    QString executable_;
    QStringList arguments_;
    std::shared_ptr<QTemporaryDir> folder_;
    QProcess process_;
    QString busName_;
};
