#pragma once

#include "platform/MediaSession.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MediaWorkerThread;

enum class MediaPlaybackState { playing, paused, stopped, notRunning, unknown };

QString mediaPlaybackStateName(MediaPlaybackState state);
// A player's answer to the state call: absent, or anything but the four known words, is unknown.
MediaPlaybackState mediaPlaybackState(const std::optional<QString>& scriptAnswer);

struct MediaStateReading {
    MediaPlaybackState state = MediaPlaybackState::unknown;
    // The player's trimmed answer, or why there is none ("not-running", "script-failed",
    // "consent-" and the consent's name).
    std::optional<QString> raw;

    friend bool operator==(const MediaStateReading&, const MediaStateReading&) = default;
};

class MediaPlaybackControlling {
public:
    virtual ~MediaPlaybackControlling() = default;
    virtual QString id() const = 0;
    virtual MediaPlaybackState playbackState() = 0;
    virtual bool pause() = 0;
    virtual bool play() = 0;
};

class MediaPlaybackReading : public MediaPlaybackControlling {
public:
    virtual MediaStateReading readState() = 0;
};

// Every call to a player or a browser runs on one serial queue, one at a time; the calling
// thread waits for its answer. Made on first use, kept until the process ends.
class MediaScriptExecutor {
public:
    static MediaScriptExecutor& shared(platform::MediaPlayerCalls& calls);

    platform::MediaCallOutcome execute(const QString& bundleID, platform::MediaCommand command);

private:
    explicit MediaScriptExecutor(platform::MediaPlayerCalls& calls);

    platform::MediaPlayerCalls& calls_;
    std::shared_ptr<MediaWorkerThread> queue_;
};

// A music player that is read, paused when it plays and played when it is paused. Each call
// first checks that the player runs and that this application may control it.
class ScriptedMediaPlayer final : public MediaPlaybackReading {
public:
    using Execute = std::function<platform::MediaCallOutcome(platform::MediaCommand)>;

    ScriptedMediaPlayer(QString id, QString applicationName, std::function<bool()> isRunning,
                        std::shared_ptr<platform::AutomationConsentProviding> consent, Execute execute);

    QString id() const override { return id_; }
    const QString& applicationName() const { return applicationName_; }
    MediaStateReading readState() override;
    MediaPlaybackState playbackState() override { return readState().state; }
    bool pause() override;
    bool play() override;

private:
    bool mayRun();
    bool runExpecting(platform::MediaCommand command, const QString& answer);

    const QString id_;
    const QString applicationName_;
    const std::function<bool()> isRunning_;
    const std::shared_ptr<platform::AutomationConsentProviding> consent_;
    const Execute execute_;
};
