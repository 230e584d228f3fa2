// Media control's object, its pause at a take's start and the hold between pause and resume.
// The resume is in SessionMediaResume.cpp, the consent prompts in SessionMediaConsent.cpp.

#include "media/SessionMediaControl.h"

#include "core/SettingsKeys.h"
#include "media/MediaLog.h"
#include "media/PauseAttempt.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace {

QString joined(const QStringList& ids)
{
    return ids.join(u',');
}

QStringList bundleIDs(const std::vector<AudioOutputProcess>& processes)
{
    QStringList ids;
    for (const AudioOutputProcess& process : processes) {
        ids.append(process.bundleID);
    }
    return ids;
}

// Text for the log only: the count for a pause, the browser's own words for an unreadable answer
// if it gave any.
QString readText(const BrowserPauseRead& read)
{
    switch (read.kind) {
    case BrowserPauseRead::Kind::paused:
        return QString::number(read.count);
    case BrowserPauseRead::Kind::unreadable:
        return read.text.value_or(QStringLiteral("unreadable"));
    case BrowserPauseRead::Kind::idle:
        return QStringLiteral("0");
    case BrowserPauseRead::Kind::notRunning:
        break;
    }
    return QStringLiteral("not-running");
}

// Finds the kind by comparing bundle IDs; an ID that matches none gives nullopt, and the pause
// then offers no JavaScript hint for that browser.
std::optional<BrowserKind> kindOfBrowser(const QString& bundleID)
{
    for (BrowserKind kind : allBrowserKinds()) {
        if (browserBundleID(kind) == bundleID) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns a provider that already is a guard unchanged, in which case isRunning and now go unused.
// Otherwise the new guard takes over the provider and uses the same 1.25 second limit as the
// commands.
std::shared_ptr<GuardedAutomationConsent> guardedConsent(std::shared_ptr<AutomationConsentProviding> provider,
                                                         std::function<bool(const QString&)> isRunning,
                                                         BoundedLane::Now now)
{
    if (auto guard = std::dynamic_pointer_cast<GuardedAutomationConsent>(provider)) {
        return guard;
    }
    return std::make_shared<GuardedAutomationConsent>(std::move(provider), SessionMediaControl::kCommandTimeout, 60.0,
                                                      15.0, std::move(isRunning), std::move(now));
}

SessionMediaControl::SessionMediaControl(platform::UserDefaults& defaults, platform::Clock& clock,
                                         MediaControlParts parts)
{
    // A lane's job may end after the media control and the clock are gone (a consent answer that
    // came after its caller stopped waiting): it then reads the time of day itself.
    clock_ = std::make_shared<ClockOfLanes>();
    clock_->clock = &clock;
    // Gives seconds with a fraction, so 1500 ms becomes 1.5. The lambda owns a share of
    // ClockOfLanes and keeps its mutex locked while it reads, so the clock cannot be taken away in
    // the middle of a reading.
    BoundedLane::Now now = [held = clock_] {
        const std::lock_guard lock(held->mutex);
        const QDateTime at = held->clock ? held->clock->wallNow() : QDateTime::currentDateTimeUtc();
        return static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0;
    };
    shared_ = std::make_shared<Shared>(defaults, clock);
    Shared& s = *shared_;
    s.players = std::move(parts.players);
    s.browsers = std::move(parts.browsers);
    // Copied here because the next statement moves the same function into the guard; swapping the
    // two would leave this one without its target.
    s.isRunning = parts.isApplicationRunning;
    s.consent = guardedConsent(std::move(parts.consent), std::move(parts.isApplicationRunning), now);
    s.session = std::make_shared<MediaWorkerThread>(QStringLiteral("media.session"));
    s.audio = std::move(parts.audio);
    s.mediaKey = std::move(parts.mediaKey);
    s.nowPlaying = std::move(parts.nowPlaying);
    s.ownPID = parts.ownPID;
    s.keyVerifyDelay = parts.keyVerifyDelay;
    s.scriptLanes = std::make_unique<ScriptLanePool>(now);
    s.audioLane = std::make_unique<BoundedLane>(QStringLiteral("audio"), now, QStringLiteral("media.audio"));
    s.prompt = std::make_shared<MediaWorkerThread>(QStringLiteral("media.prompt"));
}

// Waits for a reading in progress, then detaches the clock; from then on the lanes take the system
// time. The jobs still queued keep Shared alive through their own pointers.
SessionMediaControl::~SessionMediaControl()
{
    const std::lock_guard lock(clock_->mutex);
    clock_->clock = nullptr;
}

// Carries all that performPause needs, so the worker never touches the SessionMediaControl, which
// may be gone before the job ends. The hint callback is the one set when the pause was submitted.
struct SessionMediaControl::PauseJob {
    std::shared_ptr<Shared> shared;
    std::shared_ptr<PauseAttempt> attempt;
    std::function<void(const BrowserJavaScriptHint&)> onJavaScriptHint;
};

void SessionMediaControl::pauseIfPlaying()
{
    // An attempt that ended with nothing held leaves holding_ set; it is cleared here so that it
    // does not block this take's pause.
    if (holding_ && !isHolding()) {
        holding_ = false;
        pauseAttempt_.reset();
    }
    if (!shared_->defaults.value(settings::pauseMedia)) {
        return;
    }
    // An earlier pause is still running or holding. A second attempt would find its players
    // already paused, hold nothing, and replace the record of what must be resumed.
    if (holding_) {
        return;
    }
    // Set before the job is submitted, so a resume that comes at once finds an attempt to stop and
    // wait for.
    holding_ = true;
    pauseAttempt_ = std::make_shared<PauseAttempt>();
    PauseJob job{shared_, pauseAttempt_, onJavaScriptHint};
    shared_->session->submit([job = std::move(job)] { performPause(job); });
}

// The flag alone is not enough: it stays set after an attempt that paused nothing, and while a
// resume that has already dropped its attempt is still running.
bool SessionMediaControl::isHolding() const
{
    return holding_ && pauseAttempt_ && pauseAttempt_->runningOrHoldsSomething();
}

// Lets go of the attempt without collecting what it holds, so a later resumeIfWePaused returns at
// once. A job still running keeps its own reference to the attempt.
void SessionMediaControl::forgetPause()
{
    if (pauseAttempt_) {
        pauseAttempt_->stop(true);
    }
    pauseAttempt_.reset();
    holding_ = false;
}

// A player that cannot give its raw answer gets the state's name instead, so the log has a text
// for both sorts.
MediaStateReading SessionMediaControl::readPlayerState(MediaPlaybackControlling& player)
{
    if (auto* reading = dynamic_cast<MediaPlaybackReading*>(&player)) {
        return reading->readState();
    }
    const MediaPlaybackState state = player.playbackState();
    return {state, mediaPlaybackStateName(state)};
}

// Runs on the session worker in three stages: scripted players, browsers that output sound, then
// the media key for what is left. The attempt is checked between steps, since the take may end at
// any moment. Every way out must call finishAttempt, because resumeIfWePaused waits for the
// attempt's result.
void SessionMediaControl::performPause(const PauseJob& job)
{
    Shared& s = *job.shared;
    PauseAttempt& attempt = *job.attempt;
    const platform::Logger& log = mediaLogger();
    QSet<QString> considered;
    QStringList scripted;
    QStringList pausedBrowsers;

    // A pause that lands after its take has ended is restarted on the session worker, after
    // whatever job runs there now; a media control that is gone by then restarts nothing.
    const std::weak_ptr<Shared> weak = job.shared;
    // Builds the undo for one target. The queued job also holds only a weak pointer, so it does
    // not prolong the life of Shared, and it goes through the normal resume with a list of one ID;
    // a player is thus played only if it reads as paused.
    const auto undoLatePause = [weak](const QString& id, bool browser) -> std::function<void()> {
        return [weak, id, browser] {
            if (const std::shared_ptr<Shared> shared = weak.lock()) {
                shared->session->submit([weak, id, browser] {
                    if (const std::shared_ptr<Shared> again = weak.lock()) {
                        browser ? resumeBrowsers(*again, {id}) : resumePlayers(*again, {id});
                    }
                });
            }
        };
    };

    // Hands over the scripted players last. Browsers and key targets must already be stored by
    // then, as they reach the attempt through storeBrowsers and storeKeys.
    const auto finishAttempt = [&] {
        attempt.finish(scripted);
        const PauseAttempt::Held held = attempt.held();
        log.info("pause: done scripted=%{public}s browsers=%{public}s keyHeld=%{bool}d", joined(scripted),
                 joined(held.browsers), !held.keys.empty());
    };

    for (const std::shared_ptr<MediaPlaybackControlling>& player : s.players) {
        if (attempt.isStopped()) {
            finishAttempt();
            return;
        }
        const QString id = player->id();
        // Noted before the consent and state checks, so the media key stage also knows the players
        // that are skipped below.
        considered.insert(id);
        const AutomationConsentStatus status = s.consent->status(id, false);
        log.info("pause: %{public}s permission=%{public}s", id, automationConsentName(status));
        // A timeout is not a refusal, so the player is still read; any other status except
        // authorized skips it.
        if (status == AutomationConsentStatus::timedOut) {
            log.error("pause: %{public}s consent timed out; reading player state anyway", id);
        } else if (status != AutomationConsentStatus::authorized) {
            continue;
        }
        if (attempt.isStopped()) {
            finishAttempt();
            return;
        }
        // The lane belongs to this ID and each call on it is limited to commandTimeout. A reading
        // that fails or comes too late counts as unknown, and the player is left alone.
        BoundedLane& lane = s.scriptLanes->lane(id);
        const LaneResult<MediaStateReading> reading =
            lane.run(s.commandTimeout, [player] { return readPlayerState(*player); });
        const MediaPlaybackState state = reading.hasValue() ? reading.value->state : MediaPlaybackState::unknown;
        const std::optional<QString> raw = reading.hasValue() ? reading.value->raw : std::nullopt;
        log.info("pause: %{public}s playback state=\"%{public}s\"", id, raw.value_or(QStringLiteral("unreadable")));
        // A player that was already paused or stopped must not enter scripted, or the resume could
        // start music that nobody was hearing.
        if (state != MediaPlaybackState::playing) {
            continue;
        }
        if (attempt.isStopped()) {
            finishAttempt();
            return;
        }
        // The second lambda tells which result means that something was paused. Without a result
        // in time valueOr gives false and the player is not listed; the last argument restarts it
        // if the pause takes effect after the take.
        const LaneResult<bool> paused = runPauseCall<bool>(
            lane, s.commandTimeout, job.attempt, id, false, [player] { return player->pause(); },
            [](bool result) { return result; }, undoLatePause(id, false));
        const bool ok = paused.valueOr(false);
        log.info("pause: %{public}s applescript pause=%{bool}d", id, ok);
        if (ok) {
            scripted.append(id);
        }
    }

    if (attempt.isStopped()) {
        finishAttempt();
        return;
    }
    // The lane job captures its own pointer to the probe, as it may run on after the wait is over.
    // A failed probe gives an empty list, so no browser is paused and no key is pressed.
    const auto audio = s.audio;
    const std::vector<AudioOutputProcess> outputting =
        s.audioLane->run(s.commandTimeout, [audio] { return audio->outputtingProcesses(); })
            .valueOr(std::vector<AudioOutputProcess>{});

    const QStringList outputtingBrowsers = outputtingBrowserIDs(outputting, s.ownPID);
    for (const std::shared_ptr<BrowserMediaControlling>& browser : s.browsers) {
        const QString id = browser->id();
        if (!outputtingBrowsers.contains(id)) {
            continue;
        }
        // Leaves the loop instead of returning, because the browsers paused so far still have to
        // be stored below.
        if (attempt.isStopped()) {
            break;
        }
        const AutomationConsentStatus status = s.consent->status(id, false);
        log.info("pause: %{public}s permission=%{public}s", id, automationConsentName(status));
        if (status == AutomationConsentStatus::timedOut) {
            log.error("pause: %{public}s consent timed out; reading tabs anyway", id);
        } else if (status != AutomationConsentStatus::authorized) {
            log.info("pause: %{public}s browser left untouched (permission %{public}s)", id,
                     automationConsentName(status));
            continue;
        }
        // No answer in time is treated as an unreadable one, so the browser is not listed as
        // paused and the failure is logged.
        const BrowserPauseRead read =
            runPauseCall<BrowserPauseRead>(
                s.scriptLanes->lane(id), s.commandTimeout, job.attempt, id, true, [browser] { return browser->pause(); },
                [](const BrowserPauseRead& r) { return r.kind == BrowserPauseRead::Kind::paused; },
                undoLatePause(id, true))
                .valueOr(BrowserPauseRead::unreadable(QStringLiteral("unreadable")));
        log.info("pause: %{public}s browser playback read=\"%{public}s\"", id, readText(read));
        if (read.kind == BrowserPauseRead::Kind::paused) {
            pausedBrowsers.append(id);
            continue;
        }
        const std::optional<BrowserKind> kind = kindOfBrowser(id);
        const QString menuPath = kind ? browserMenuPath(*kind) : QString();
        const std::optional<BrowserJavaScriptHint> hint =
            kind && read.kind == BrowserPauseRead::Kind::unreadable ? javaScriptHint(*kind, read.text) : std::nullopt;
        // hintSession decides whether the hint is shown; otherwise an unreadable browser is only
        // logged. The callback runs on the session worker, not on the main thread.
        if (hint && s.hintSession.shouldShowHint(browserBundleID(*kind))) {
            log.error("pause: %{public}s left untouched (%{public}s)", id, menuPath);
            if (job.onJavaScriptHint) {
                job.onJavaScriptHint(*hint);
            }
        } else if (read.kind == BrowserPauseRead::Kind::unreadable) {
            log.error("pause: %{public}s left untouched (%{public}s)", id, menuPath);
        }
    }
    // Stored before the stop check, so browsers paused just before the take ended are still
    // resumed.
    attempt.storeBrowsers(pausedBrowsers);

    // A take that has ended presses no key: nothing would resume what the key paused.
    if (attempt.isStopped()) {
        finishAttempt();
        return;
    }
    const std::vector<AudioOutputProcess> targets = mediaKeyTargets(outputting, s.ownPID, considered);
    std::vector<AudioOutputProcess> others;
    // This list serves the log only; the choice of targets was made above.
    for (const AudioOutputProcess& process : outputting) {
        if (process.pid != s.ownPID) {
            others.push_back(process);
        }
    }
    log.info("pause: outputting=%{public}s keyTargets=%{public}s", joined(bundleIDs(others)),
             joined(bundleIDs(targets)));
    if (targets.empty()) {
        log.info("pause: no media key (nothing else outputting)");
        finishAttempt();
        return;
    }
    const auto nowPlaying = s.nowPlaying;
    // Asked about the key targets only: a player of another application playing beside them
    // neither lets the key be pressed nor hides that it paused them.
    const auto askNowPlaying = [&] {
        return s.audioLane->run(s.commandTimeout, [nowPlaying, targets] { return nowPlaying->nowPlayingState(targets); })
            .valueOr(NowPlayingState::unknown);
    };
    // The key toggles, so pressing it while nothing plays would start playback. An unknown state
    // therefore forbids it just as notPlaying does.
    const NowPlayingState before = askNowPlaying();
    if (before != NowPlayingState::playing) {
        log.info("pause: no media key (now playing=%{public}s; outputting alone is not proof of playback)",
                 nowPlayingStateName(before));
        finishAttempt();
        return;
    }
    if (attempt.isStopped()) {
        finishAttempt();
        return;
    }
    const auto key = s.mediaKey;
    (void)s.audioLane->run(s.commandTimeout, [key] { key->sendPlayPause(); });
    log.info("pause: media key sent");
    // Gives the applications time to react before the check; a delay of zero skips the wait.
    if (s.keyVerifyDelay > 0) {
        sleepOnWorker(s.clock, s.keyVerifyDelay);
    }
    const std::vector<AudioOutputProcess> after =
        s.audioLane->run(s.commandTimeout, [audio] { return audio->outputtingProcesses(); })
            .valueOr(std::vector<AudioOutputProcess>{});
    // Compares the output before and after the press. If the key started something, the press is
    // undone by a second one and no key is stored, so the resume will not press it either.
    const std::vector<AudioOutputProcess> started = newlyStartedKeyTargets(outputting, after, s.ownPID, considered);
    if (started.empty()) {
        const NowPlayingState now = askNowPlaying();
        // Only a clear notPlaying shows that the key paused the targets. With playing or unknown
        // nothing is stored, since a press at the resume might then pause instead of play.
        if (now == NowPlayingState::notPlaying) {
            attempt.storeKeys(targets);
        } else {
            log.error("pause: media key sent but now playing=%{public}s; no key resume", nowPlayingStateName(now));
        }
    } else {
        (void)s.audioLane->run(s.commandTimeout, [key] { key->sendPlayPause(); });
        log.error("pause: media key started %{public}s; sent again to undo, no key resume", joined(bundleIDs(started)));
    }
    finishAttempt();
}

// The queued job takes what it needs by value and not through the awaiter, which lives in the
// coroutine's frame and can be gone as soon as the coroutine goes on. The handle is posted after
// job() returns, so the coroutine sees its effects.
void SessionMediaControl::SessionJob::await_suspend(std::coroutine_handle<> handle)
{
    platform::Clock* clock = &shared->clock;
    shared->session->submit([job = std::move(job), clock, handle] {
        job();
        clock->post([handle] { handle.resume(); });
    });
}
