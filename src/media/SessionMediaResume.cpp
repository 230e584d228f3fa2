// The resume at a take's end: only what the take's pause stopped is restarted, the media key
// first, then the browsers and the players after a short settle.

#include "media/MediaLog.h"
#include "media/PauseAttempt.h"
#include "media/SessionMediaControl.h"
#include "platform/Async.h"

#include <chrono>
#include <semaphore>

// Blocks a worker until a timer set on the main loop releases the semaphore. It must not be called
// on the main thread, which would block the very loop the timer needs. The semaphore is shared
// because the timer may fire after an early return; waiting in slices of 20 ms lets a quit be
// noticed quickly.
void sleepOnWorker(platform::Clock& clock, double seconds)
{
    auto woken = std::make_shared<std::binary_semaphore>(0);
    clock.post([&clock, seconds, woken] { clock.after(seconds, [woken] { woken->release(); }); });
    // The timer needs the main loop, which a quit ends: the quit does not wait for the check.
    while (!woken->try_acquire_for(std::chrono::milliseconds(20))) {
        if (platform::BackgroundWork::ending()) {
            return;
        }
    }
}

// Stops the attempt, waits for its end, then restarts what it held, one awaited job after another.
// The object must outlive the coroutine, since its members are used again after the waits.
QCoro::Task<void> SessionMediaControl::resumeIfWePaused(bool settleBeforePlay)
{
    if (!holding_) {
        co_return;
    }
    const std::shared_ptr<Shared> s = shared_;
    const std::shared_ptr<PauseAttempt> attempt = pauseAttempt_;
    PauseAttempt::Held held;
    if (attempt) {
        // Stopping comes first, so the pause ends at its next check instead of going through all
        // players. Collecting waits until it has finished, as the lists are not complete before.
        attempt->stop(false);
        auto finished = PauseAttempt::value(attempt, s->clock);
        (void)co_await finished;
        held = attempt->collect();
    }
    // During the wait forgetPause or a new take may have changed the member; an attempt that is
    // not this one must stay.
    if (pauseAttempt_ == attempt) {
        pauseAttempt_.reset();
    }
    if (!held.keys.empty()) {
        SessionJob keyJob{s, [s, keys = held.keys] { resumeMediaKey(*s, keys); }};
        co_await keyJob;
    }
    // The settle is skipped when only the key was held, because nothing follows it.
    if (settleBeforePlay && (!held.browsers.isEmpty() || !held.scripted.isEmpty())) {
        auto settle = platform::sleepFor(s->clock, 0.2);
        co_await settle;
    }
    if (!held.browsers.isEmpty()) {
        SessionJob browserJob{s, [s, browsers = held.browsers] { resumeBrowsers(*s, browsers); }};
        co_await browserJob;
    }
    if (!held.scripted.isEmpty()) {
        SessionJob playerJob{s, [s, scripted = held.scripted] { resumePlayers(*s, scripted); }};
        co_await playerJob;
    }
    // A take that the controller let start while this resume ran holds its own pause now;
    // only this take's hold ends here.
    if (!pauseAttempt_) {
        holding_ = false;
    }
}

void SessionMediaControl::resumeMediaKey(Shared& s, const std::vector<AudioOutputProcess>& held)
{
    const auto audio = s.audio;
    const auto nowPlaying = s.nowPlaying;
    // If the probe fails, the held processes stand in for its answer, as if all were outputting
    // again, which speaks against pressing the key.
    const std::vector<AudioOutputProcess> outputting =
        s.audioLane->run(s.commandTimeout, [audio] { return audio->outputtingProcesses(); }).valueOr(held);
    // What the paused applications' players say; another one playing meanwhile does not keep
    // them paused.
    const NowPlayingState now =
        s.audioLane->run(s.commandTimeout, [nowPlaying, held] { return nowPlaying->nowPlayingState(held); })
            .valueOr(NowPlayingState::unknown);
    if (shouldResumeMediaKey(held, outputting, now)) {
        const auto key = s.mediaKey;
        (void)s.audioLane->run(s.commandTimeout, [key] { key->sendPlayPause(); });
        mediaLogger().info("resume: media key sent");
    } else {
        mediaLogger().info("resume: no media key (now playing=%{public}s or a paused process is outputting again)",
                           nowPlayingStateName(now));
    }
}

// Follows the order of s.browsers, not of the list. The browser's answer is only logged; a refused
// resume is not tried again.
void SessionMediaControl::resumeBrowsers(Shared& s, const QStringList& paused)
{
    for (const std::shared_ptr<BrowserMediaControlling>& browser : s.browsers) {
        const QString id = browser->id();
        if (!paused.contains(id)) {
            continue;
        }
        const bool accepted =
            s.scriptLanes->lane(id).run(s.commandTimeout, [browser] { return browser->resume(); }).valueOr(false);
        mediaLogger().info("resume: %{public}s browser resume accepted=%{bool}d", id, accepted);
    }
}

void SessionMediaControl::resumePlayers(Shared& s, const QStringList& scripted)
{
    for (const std::shared_ptr<MediaPlaybackControlling>& player : s.players) {
        const QString id = player->id();
        if (!scripted.contains(id)) {
            continue;
        }
        // Consent is read afresh, as it may have changed during the take; as at the pause, a
        // timeout does not stop the resume.
        const AutomationConsentStatus status = s.consent->status(id, false);
        if (status != AutomationConsentStatus::authorized && status != AutomationConsentStatus::timedOut) {
            continue;
        }
        BoundedLane& lane = s.scriptLanes->lane(id);
        const LaneResult<MediaStateReading> reading =
            lane.run(s.commandTimeout, [player] { return readPlayerState(*player); });
        const std::optional<QString> raw = reading.hasValue() ? reading.value->raw : std::nullopt;
        mediaLogger().info("resume: %{public}s playback state=\"%{public}s\"", id,
                           raw.value_or(QStringLiteral("unreadable")));
        // Only a player that still reads as paused is played. One that was started, stopped or
        // quit in the meantime, or gives no answer, is left as it is.
        if (!reading.hasValue() || reading.value->state != MediaPlaybackState::paused) {
            continue;
        }
        const bool played = lane.run(s.commandTimeout, [player] { return player->play(); }).valueOr(false);
        mediaLogger().info("resume: %{public}s applescript play=%{bool}d", id, played);
    }
}
