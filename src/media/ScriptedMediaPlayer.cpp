/*
 * Reads, pauses and restarts a music player through script calls. Each operation first checks that
 * the player runs and that consent permits it, then hands a command to its execute function and
 * interprets the text that comes back. MediaScriptExecutor can serve as that function: it puts the
 * call on its worker queue and blocks the caller until the outcome is there.
 */
#include "media/ScriptedMediaPlayer.h"

#include "media/AutomationConsent.h"
#include "media/BoundedLane.h"

#include <semaphore>

QString mediaPlaybackStateName(MediaPlaybackState state)
{
    switch (state) {
    case MediaPlaybackState::playing:
        return QStringLiteral("playing");
    case MediaPlaybackState::paused:
        return QStringLiteral("paused");
    case MediaPlaybackState::stopped:
        return QStringLiteral("stopped");
    case MediaPlaybackState::notRunning:
        return QStringLiteral("notRunning");
    case MediaPlaybackState::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

// Matching is exact after trimming: "playing\n" is playing, "Playing" is unknown. No answer is
// unknown too, not stopped.
MediaPlaybackState mediaPlaybackState(const std::optional<QString>& scriptAnswer)
{
    if (!scriptAnswer) {
        return MediaPlaybackState::unknown;
    }
    const QString answer = scriptAnswer->trimmed();
    if (answer == QLatin1String("playing")) {
        return MediaPlaybackState::playing;
    }
    if (answer == QLatin1String("paused")) {
        return MediaPlaybackState::paused;
    }
    if (answer == QLatin1String("stopped")) {
        return MediaPlaybackState::stopped;
    }
    if (answer == QLatin1String("not-running")) {
        return MediaPlaybackState::notRunning;
    }
    return MediaPlaybackState::unknown;
}

// The first caller's calls object is kept for the life of the process, so it must stay valid that
// long.
MediaScriptExecutor& MediaScriptExecutor::shared(platform::MediaPlayerCalls& calls)
{
    // Never destroyed: a call may still be running on the queue when the process ends.
    static MediaScriptExecutor* executor = new MediaScriptExecutor(calls);
    return *executor;
}

MediaScriptExecutor::MediaScriptExecutor(platform::MediaPlayerCalls& calls)
    : calls_(calls), queue_(std::make_shared<MediaWorkerThread>(QStringLiteral("media-scripts")))
{
}

// Waits without a time limit, so a caller that needs a bound must add its own.
platform::MediaCallOutcome MediaScriptExecutor::execute(const QString& bundleID, platform::MediaCommand command)
{
    struct Call {
        platform::MediaCallOutcome outcome;
        std::binary_semaphore done{0};
    };
    // Shared ownership keeps the semaphore alive while the worker is still inside release(), even
    // if the caller has already woken and returned.
    auto call = std::make_shared<Call>();
    queue_->submit([this, call, bundleID, command] {
        call->outcome = calls_.run(bundleID, command);
        call->done.release();
    });
    call->done.acquire();
    return call->outcome;
}

ScriptedMediaPlayer::ScriptedMediaPlayer(QString id, QString applicationName, std::function<bool()> isRunning,
                                         std::shared_ptr<platform::AutomationConsentProviding> consent,
                                         Execute execute)
    : id_(std::move(id)),
      applicationName_(std::move(applicationName)),
      isRunning_(std::move(isRunning)),
      consent_(std::move(consent)),
      execute_(std::move(execute))
{
}

MediaStateReading ScriptedMediaPlayer::readState()
{
    if (!isRunning_()) {
        return {MediaPlaybackState::notRunning, QStringLiteral("not-running")};
    }
    const AutomationConsentStatus consent = consent_->status(id_, false);
    // A timed-out check is let through like an authorized one; any other status is reported by
    // name in the detail.
    if (consent != AutomationConsentStatus::authorized && consent != AutomationConsentStatus::timedOut) {
        return {MediaPlaybackState::unknown, QStringLiteral("consent-") + automationConsentName(consent)};
    }
    const platform::MediaCallOutcome outcome = execute_(platform::MediaCommand::state);
    if (!outcome.ok) {
        return {MediaPlaybackState::unknown, outcome.errorText.value_or(QStringLiteral("script-failed"))};
    }
    // Success without text leaves the detail empty, unlike a failure, which carries at least
    // "script-failed".
    if (!outcome.text) {
        return {MediaPlaybackState::unknown, std::nullopt};
    }
    const QString trimmed = outcome.text->trimmed();
    return {mediaPlaybackState(trimmed), trimmed};
}

bool ScriptedMediaPlayer::mayRun()
{
    if (!isRunning_()) {
        return false;
    }
    const AutomationConsentStatus consent = consent_->status(id_, false);
    return consent == AutomationConsentStatus::authorized || consent == AutomationConsentStatus::timedOut;
}

// True needs both a successful call and the exact expected word. A call that succeeds with another
// answer, or with none, counts as not done.
bool ScriptedMediaPlayer::runExpecting(platform::MediaCommand command, const QString& answer)
{
    if (!mayRun()) {
        return false;
    }
    const platform::MediaCallOutcome outcome = execute_(command);
    return outcome.ok && outcome.text && outcome.text->trimmed() == answer;
}

bool ScriptedMediaPlayer::pause()
{
    return runExpecting(platform::MediaCommand::pause, QStringLiteral("paused"));
}

// The expected word is "played", not the state name "playing".
bool ScriptedMediaPlayer::play()
{
    return runExpecting(platform::MediaCommand::play, QStringLiteral("played"));
}
