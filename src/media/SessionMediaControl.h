#pragma once

#include "media/AutomationConsent.h"
#include "media/BoundedLane.h"
#include "media/BrowserMedia.h"
#include "media/MediaControl.h"
#include "media/MediaProbes.h"
#include "media/ScriptedMediaPlayer.h"

#include <QSet>
#include <QStringList>

#include <coroutine>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {
class Clock;
class UserDefaults;
}  // namespace platform

// What media control works with; each part can be replaced (the tests give doubles).
struct MediaControlParts {
    std::vector<std::shared_ptr<MediaPlaybackControlling>> players;
    std::vector<std::shared_ptr<BrowserMediaControlling>> browsers;
    // Used as it is when it already is a guard; otherwise wrapped in one.
    std::shared_ptr<AutomationConsentProviding> consent;
    std::function<bool(const QString&)> isApplicationRunning;
    std::shared_ptr<AudioActivityProbing> audio;
    std::shared_ptr<MediaKeySending> mediaKey;
    std::shared_ptr<NowPlayingProbing> nowPlaying;
    qint32 ownPID = 0;
    double keyVerifyDelay = 0.8;
};

// The guard media control puts around a consent provider that is not one already.
std::shared_ptr<GuardedAutomationConsent> guardedConsent(std::shared_ptr<AutomationConsentProviding> provider,
                                                         std::function<bool(const QString&)> isRunning,
                                                         BoundedLane::Now now);

// The real media control: pauses players, browsers and other media applications that play at
// a take's start, on its "media.session" worker, and resumes at the take's end only what it
// paused. Called on the main thread.
class SessionMediaControl final : public MediaControl {
public:
    SessionMediaControl(platform::UserDefaults& defaults, platform::Clock& clock, MediaControlParts parts);
    ~SessionMediaControl() override;

    void pauseIfPlaying() override;
    bool isHolding() const override;
    QCoro::Task<void> resumeIfWePaused(bool settleBeforePlay) override;
    void forgetPause() override;
    std::function<bool(const QString&)> isApplicationRunning() const override { return shared_->isRunning; }
    void askConsentIfNeeded(std::function<bool(const QString&)> isApplicationRunning) override;
    void requestAutomationConsent(std::function<bool(const QString&)> isApplicationRunning,
                                  std::function<void(std::optional<QString>)> completion) override;

    GuardedAutomationConsent& consent() { return *shared_->consent; }

    static constexpr double kCommandTimeout = 1.25;

    // One take's pause, shared by the main thread and the session worker.
    class PauseAttempt;

private:
    struct ClockOfLanes {
        std::mutex mutex;
        platform::Clock* clock = nullptr;
    };
    struct PromptGate {
        std::mutex lock;
        bool open = false;
    };
    // What the jobs on the workers use; they hold it, so it lives as long as the last of them.
    struct Shared {
        Shared(platform::UserDefaults& d, platform::Clock& c) : defaults(d), clock(c) {}
        platform::UserDefaults& defaults;
        platform::Clock& clock;
        std::vector<std::shared_ptr<MediaPlaybackControlling>> players;
        std::vector<std::shared_ptr<BrowserMediaControlling>> browsers;
        std::shared_ptr<GuardedAutomationConsent> consent;
        std::function<bool(const QString&)> isRunning;
        double commandTimeout = kCommandTimeout;
        std::shared_ptr<MediaWorkerThread> session;
        std::shared_ptr<AudioActivityProbing> audio;
        std::shared_ptr<MediaKeySending> mediaKey;
        std::shared_ptr<NowPlayingProbing> nowPlaying;
        qint32 ownPID = 0;
        double keyVerifyDelay = 0.8;
        std::unique_ptr<ScriptLanePool> scriptLanes;
        BrowserHintSession hintSession;
        std::unique_ptr<BoundedLane> audioLane;
        std::shared_ptr<MediaWorkerThread> prompt;
        PromptGate promptGate;
    };
    struct PauseJob;
    // Runs a job on the session worker and resumes the awaiting coroutine on the main thread.
    struct SessionJob {
        std::shared_ptr<Shared> shared;
        std::function<void()> job;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };

    static void performPause(const PauseJob& job);
    static MediaStateReading readPlayerState(MediaPlaybackControlling& player);
    static void resumeMediaKey(Shared& s, const std::vector<AudioOutputProcess>& held);
    static void resumeBrowsers(Shared& s, const QStringList& paused);
    static void resumePlayers(Shared& s, const QStringList& scripted);
    static void checkAndAskConsent(Shared& s, const QStringList& pending,
                                   const std::function<bool(const QString&)>& isRunning);
    static void askAllConsent(Shared& s, const QStringList& targets, const std::function<bool(const QString&)>& isRunning,
                              const std::function<void(std::optional<QString>)>& completion);

    bool holding_ = false;
    std::shared_ptr<PauseAttempt> pauseAttempt_;
    std::shared_ptr<ClockOfLanes> clock_;
    std::shared_ptr<Shared> shared_;
};
