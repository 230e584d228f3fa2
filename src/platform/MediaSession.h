#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

// What media control asks of the desktop: the players it can pause and play, the processes
// that make sound, the system's "now playing" answer, the play/pause media key and the
// permission to control another application. Every call may block its caller for as long as
// the target takes (bounded by the implementation's own call limits); media control makes
// them on its worker threads only.
namespace platform {

// A process that is producing sound right now. The identifier is the application's, in the
// form media control names applications ("com.spotify.client"); empty when the process
// belongs to no application media control knows.
struct AudioOutputProcess {
    qint32 pid = 0;
    QString bundleID;

    friend bool operator==(const AudioOutputProcess&, const AudioOutputProcess&) = default;
};

enum class NowPlayingState { playing, notPlaying, unknown };

enum class AutomationConsentStatus { authorized, denied, notDetermined, notRunning, timedOut };

class AudioActivityProbing {
public:
    virtual ~AudioActivityProbing() = default;
    // In the sound server's order; empty when the server cannot be asked.
    virtual std::vector<AudioOutputProcess> outputtingProcesses() = 0;
};

class NowPlayingProbing {
public:
    virtual ~NowPlayingProbing() = default;
    // What the players of these processes' applications report: playing when one of them
    // plays, not playing when they answered and none plays, unknown when none answered. Another
    // application's player playing beside them does not count.
    virtual NowPlayingState nowPlayingState(const std::vector<AudioOutputProcess>& of) = 0;
};

class MediaKeySending {
public:
    virtual ~MediaKeySending() = default;
    // Presses and releases the play/pause media key; whoever the desktop routes it to acts.
    virtual void sendPlayPause() = 0;
};

class AutomationConsentProviding {
public:
    virtual ~AutomationConsentProviding() = default;
    // Whether this application may control the target; ask lets the system prompt the user.
    virtual AutomationConsentStatus status(const QString& bundleID, bool ask) = 0;
};

// The answer of one call to a player: like a small script's, a text on success or the
// error's text on failure.
struct MediaCallOutcome {
    bool ok = false;
    std::optional<QString> text;
    std::optional<QString> errorText;

    friend bool operator==(const MediaCallOutcome&, const MediaCallOutcome&) = default;
};

// The calls a player or a browser answers. Their texts:
//   state: "playing", "paused", "stopped" or "unknown";
//   pause: "paused" when it played and was paused, else "skipped";
//   play: "played" when it was paused and was started, else "skipped";
//   browserPause: the number of the browser's players that played and were paused (and
//     marked), "0" when none played, "unreadable " and the first error when no player
//     answered;
//   browserResume: plays the marked players that are still paused, unmarks them all and
//     answers how many were played.
// Every call answers "not-running" when the application is not running.
enum class MediaCommand { state, pause, play, browserPause, browserResume };

class MediaPlayerCalls {
public:
    virtual ~MediaPlayerCalls() = default;
    virtual bool isApplicationRunning(const QString& bundleID) = 0;
    virtual MediaCallOutcome run(const QString& bundleID, MediaCommand command) = 0;
};

}  // namespace platform
