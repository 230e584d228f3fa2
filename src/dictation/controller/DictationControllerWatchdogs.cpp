// The guards that keep the controller from staying stuck: the start and media-resume gate,
// the transcription watchdog, the one way of giving a take up, and quit and reopen.
//
// No delayed step is ever cancelled: each captures the identifier it was armed with and acts
// only while that identifier is still current.

#include "dictation/controller/DictationController.h"

#include "core/SpeechChecks.h"
#include "dictation/controller/DictationControllerLog.h"
#include "hud/ListeningHUD.h"
#include "hud/Notices.h"
#include "media/MediaControl.h"
#include "speech/MicrophoneCapture.h"

namespace {

constexpr double kGateSeconds = 3.0;
constexpr long kTranscribeLimitSeconds = 60;
constexpr double kReopenAbandonSeconds = 10.0;
constexpr double kSpeechWorthKeeping = 1.0;
// Every take comes from the capture, so its rate is the capture's.
constexpr int kSampleRate = static_cast<int>(MicrophoneCapture::sampleRate);

}  // namespace

void DictationController::armGateWatchdog()
{
    const int identifier = ++gateWatchdogID_;
    const QPointer<DictationController> self(this);
    services_.clock.after(kGateSeconds, [self, identifier] {
        if (self) {
            self->runGateWatchdog(identifier);
        }
    });
}

void DictationController::runGateWatchdog(int identifier)
{
    if (gateWatchdogID_ != identifier) {
        return;
    }
    if (isResumingMedia_) {
        hotkeyLog().error("watchdog cleared stuck resume gate");
        isResumingMedia_ = false;
    }
    if (!isStarting_) {
        return;
    }
    if (awaitingMicrophonePrompt_) {
        armGateWatchdog();
        return;
    }
    hotkeyLog().error("watchdog cleared stuck start gate");
    ++startGeneration_;
    isStarting_ = false;
    // A hold whose start was given up must not block the next hold press.
    clearHoldState();
}

void DictationController::resumeMediaAfterTake(bool settleBeforePlay)
{
    if (!media_->isHolding()) {
        return;
    }
    isResumingMedia_ = true;
    armGateWatchdog();
    const int resume = ++mediaResumeID_;
    const QPointer<DictationController> self(this);
    [](QPointer<DictationController> self, MediaControl& media, bool settle, int resume) -> QCoro::Task<void> {
        co_await media.resumeIfWePaused(settle);
        // A resume that the watchdog gave up on must not open the gate of a later one.
        if (self && self->mediaResumeID_ == resume) {
            self->isResumingMedia_ = false;
        }
    }(self, *media_, settleBeforePlay, resume);
}

void DictationController::enterTranscribing()
{
    transcribingSince_ = services_.clock.monotonicNow();
    armTranscribeWatchdog(++transcribeWatchdogID_, static_cast<double>(kTranscribeLimitSeconds));
}

void DictationController::armTranscribeWatchdog(int identifier, double seconds)
{
    const QPointer<DictationController> self(this);
    services_.clock.after(seconds, [self, identifier] {
        if (self) {
            self->runTranscribeWatchdog(identifier);
        }
    });
}

void DictationController::runTranscribeWatchdog(int identifier)
{
    if (transcribeWatchdogID_ != identifier || !status_.is(KibStatus::Kind::transcribing) || !transcribingSince_) {
        return;
    }
    const double elapsed = services_.clock.monotonicNow() - *transcribingSince_;
    if (elapsed < static_cast<double>(kTranscribeLimitSeconds)) {
        // Woken before its time: a take left here would stay transcribing for good.
        armTranscribeWatchdog(identifier, static_cast<double>(kTranscribeLimitSeconds) - elapsed);
        return;
    }
    hotkeyLog().error("watchdog: transcribing for %lds, abandoning the take", kTranscribeLimitSeconds);
    abandonTake(QStringLiteral("Transcription took too long."), DiscardReason::watchdog);
}

void DictationController::abandonTake(const std::optional<QString>& message, DiscardReason reason)
{
    ++takeGeneration_;
    std::optional<std::vector<float>> held = std::move(heldSamples_);
    heldSamples_.reset();
    startedBeforeModelReady_ = false;
    isStopping_ = false;
    isStarting_ = false;
    isResumingMedia_ = false;
    clearHoldState();

    std::optional<std::vector<float>> samples;
    if (status_.is(KibStatus::Kind::listening)) {
        samples = stopCaptureWithoutTranscription();
    } else {
        samples = std::move(held);
    }
    if (!samples) {
        logDiscard(reason, 0, 0);
    } else {
        const double speech = voicedDuration(*samples, kSampleRate).seconds;
        if (reason != DiscardReason::quit && speech >= kSpeechWorthKeeping) {
            keepLastTake(*samples, heldApp_ ? *heldApp_ : frontmostRecordedApp());
        }
        logDiscard(reason, static_cast<double>(samples->size()) / kSampleRate, speech);
    }
    heldApp_.reset();
    media_->forgetPause();
    stopLevelTimer();
    hidePill();
    releaseCancelChord();

    if (!message) {
        setStatus(KibStatus::idle(), false);
        return;
    }
    setStatus(KibStatus::error(*message), false);
    takeNotice_->show(*message, canRetryLastTake_, noticeAnchor());
}

bool DictationController::canRetryNow() const
{
    const bool restful = status_.is(KibStatus::Kind::error) || status_.is(KibStatus::Kind::notice)
        || status_.is(KibStatus::Kind::idle);
    return canRetryLastTake_ && modelReady_ && restful && !isStarting_ && !isStopping_ && !retryPending_;
}

void DictationController::handlePrepareForQuit()
{
    hotkeyLog().info("quit requested status=%{public}s", status_.logName());
    abandonTake(std::nullopt, DiscardReason::quit);
}

void DictationController::handleRecoverOnReopen()
{
    if (status_.is(KibStatus::Kind::transcribing) && transcribingSince_
        && services_.clock.monotonicNow() - *transcribingSince_ >= kReopenAbandonSeconds) {
        hotkeyLog().error("reopen while stuck transcribing; abandoning the take");
        abandonTake(QStringLiteral("Take cancelled."), DiscardReason::reopen);
        return;
    }
    if (status_.is(KibStatus::Kind::listening)) {
        return;
    }
    if (hud_->isPanelVisible()) {
        hotkeyLog().error("reopen with a stray pill; hiding it");
        hidePill();
    }
}
