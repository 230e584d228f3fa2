// The notices' requests: the take notice's Retry, the recovered dictation's Insert and the
// browser hint.

#include "dictation/controller/DictationController.h"

#include "dictation/controller/DictationControllerLog.h"
#include "hud/ListeningHUD.h"
#include "hud/Notices.h"
#include "input/TextInserter.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"

void DictationController::retryLastTake()
{
    if (!canRetryNow() || !lastTake_) {
        hotkeyLog().info("retry ignored status=%{public}s kept=%{bool}d", status_.logName(), lastTake_.has_value());
        return;
    }
    takeNotice_->hide();
    hotkeyLog().notice("retry last take seconds=%.1f",
                       static_cast<double>(lastTake_->samples.size()) / MicrophoneCapture::sampleRate);
    // Until its task runs, a second request in the same turn finds the retry taken.
    retryPending_ = true;
    const QPointer<DictationController> self(this);
    services_.clock.post([self] {
        if (!self) {
            return;
        }
        self->retryPending_ = false;
        // A take may have started in the same turn, before this task ran.
        if (!self->canRetryNow() || !self->lastTake_) {
            hotkeyLog().info("retry ignored status=%{public}s kept=%{bool}d", self->status_.logName(),
                             self->lastTake_.has_value());
            return;
        }
        // Moved, not copied: the transcription keeps the take again before it decodes, and
        // copies a long one off the main thread.
        (void)self->transcribeTake(std::move(self->lastTake_->samples), self->frontmostRecordedApp());
    });
}

QCoro::Task<void> DictationController::insertRecoveredDictation(QString text)
{
    const QPointer<DictationController> self(this);
    const InsertionOutcome outcome = co_await services_.inserter.insertIntoFrontmost(text);
    if (!self) {
        co_return;
    }
    // The paste can wait for the user's modifiers; a take begun meanwhile owns the status now.
    if (status_.is(KibStatus::Kind::listening) || status_.is(KibStatus::Kind::transcribing)) {
        co_return;
    }
    switch (outcome) {
    case InsertionOutcome::copied:
        showQuietNotice(QStringLiteral("Copied"));
        break;
    case InsertionOutcome::copiedNotTrusted:
        showQuietNotice(QStringLiteral("Copied. Allow Accessibility to paste automatically."));
        break;
    default:
        setStatus(KibStatus::idle(), true);
        break;
    }
}

void DictationController::showBrowserHint(const QString& message)
{
    browserHint_->show(message, noticeAnchor());
}
