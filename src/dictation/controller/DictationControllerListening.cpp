// The one status setter and everything around the listening status: the pill, the cues, the
// cancel chord, the level meter with the silence auto-stop, and the short notices.

#include "dictation/controller/DictationController.h"
#include "dictation/controller/ShortcutSettings.h"

#include "dictation/controller/DictationControllerLog.h"
#include "dictation/controller/WeakTask.h"
#include "hud/CueSounds.h"
#include "hud/ListeningHUD.h"
#include "input/HotkeyMonitor.h"
#include "speech/MicrophoneCapture.h"

#include <algorithm>

namespace {

// Runs the listening phase from the status change that opens it to the one that ends it. setStatus
// publishes the new status and derives the side effects from the old and new kinds: entering sets
// up the cancel chord, pill, start cue and level timer, leaving undoes them. The timer feeds the
// meter and checkSilence, which can end the take by itself. Notices clear through numbered timers,
// so a stale timer cannot remove a newer notice.
constexpr double kLevelInterval = 1.0 / 30.0;
constexpr float kSpeechLevel = 0.26f;
constexpr double kLongestSilenceStep = 0.5;
constexpr double kQuietNoticeSeconds = 2.0;
constexpr double kHistoryNoticeSeconds = 2.5;

bool isRestingStatus(const KibStatus& status)
{
    return status.is(KibStatus::Kind::loading) || status.is(KibStatus::Kind::error)
        || status.is(KibStatus::Kind::notice) || status.is(KibStatus::Kind::idle);
}

QString chordHint(const HotkeyChord& chord)
{
    return HotkeyChord::modifierGlyphs(chord.modifiers) + HotkeyChord::keyName(chord.keyCode);
}

}  // namespace

// The status is published before the side effects run, so the methods called from here already see
// the new one. From listening to transcribing, enterTranscribing runs before leaveListening, and
// the pill stays up. Setting transcribing again only changes the pill's text, and listening again
// does nothing more.
void DictationController::setStatus(const KibStatus& next, bool playFinishCue)
{
    const KibStatus old = status_;
    publish(status_, next, &DictationController::statusChanged);

    const bool nextTranscribing = next.is(KibStatus::Kind::transcribing);
    if (nextTranscribing && !old.is(KibStatus::Kind::transcribing)) {
        enterTranscribing();
    }
    if (!nextTranscribing) {
        transcribingSince_.reset();
        // Leaving or staying out of transcribing changes the number, so a watchdog started under
        // an earlier one no longer matches.
        ++transcribeWatchdogID_;
        if (next.is(KibStatus::Kind::listening)) {
            if (!old.is(KibStatus::Kind::listening)) {
                enterListening();
            }
            return;
        }
    }
    if (old.is(KibStatus::Kind::listening)) {
        leaveListening(playFinishCue, nextTranscribing);
    }
    if (nextTranscribing && hud_->isPanelVisible()) {
        hud_->setPhaseText(next.text());
    }
    // Takes down a pill that was kept through transcribing, which leaveListening did not hide.
    if (isRestingStatus(next) && hud_->isPanelVisible()) {
        hotkeyLog().notice("pill hidden on %{public}s", next.logName());
        stopLevelTimer();
        hidePill();
    }
}

void DictationController::enterListening()
{
    silenceAccumulated_ = 0;
    // Without a previous instant the first tick measures zero, so time before this take does not
    // count as silence.
    lastLevelInstant_.reset();
    const bool cancelRegistered = services_.hotkeys.setCancel(true, shortcuts_->cancel());
    const bool plainEscape = shortcuts_->cancel().keyCode == HotkeyChord::escapeKeyCode && shortcuts_->cancel().modifiers == 0;

    ListeningHUDModel& model = hud_->model();
    model.setDeviceName(listeningDeviceLabel_);
    model.setStopHint(chordHint(shortcuts_->toggle()));
    // The hint follows the result of the registration, so the pill does not offer a chord that
    // could not be registered.
    model.setShowsCancelHint(cancelRegistered);
    model.setCancelHint(plainEscape ? QStringLiteral("esc") : chordHint(shortcuts_->cancel()));
    hud_->present(recordingWindowStyle_);
    services_.cues.playStartCue();
    startLevelTimer();
}

void DictationController::leaveListening(bool playFinishCue, bool keepPill)
{
    stopLevelTimer();
    releaseCancelChord();
    if (!keepPill) {
        hidePill();
    }
    if (playFinishCue) {
        services_.cues.playFinishCue();
    }
}

void DictationController::hidePill()
{
    hud_->hide();
}

void DictationController::releaseCancelChord()
{
    services_.hotkeys.unregisterCancel();
}

void DictationController::startLevelTimer()
{
    // Cancelling first keeps a second start from leaving two timers running.
    stopLevelTimer();
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    levelTimer_ = clock.every(kLevelInterval, [self, &clock] {
        // The tick is posted through the clock rather than run in the timer callback, and the weak
        // pointer is tested only when the posted call runs.
        clock.post([self] {
            if (self) {
                self->levelTick();
            }
        });
    });
}

void DictationController::stopLevelTimer()
{
    levelTimer_.cancel();
    levelTimer_ = {};
}

void DictationController::levelTick()
{
    // A tick already posted can still arrive after the timer was stopped, so it must not touch the
    // meter or the silence count.
    if (!status_.is(KibStatus::Kind::listening)) {
        return;
    }
    const QList<float> levels = capture_->levels();
    hud_->model().setLevels(levels);
    checkSilence(levels);
}

void DictationController::checkSilence(const QList<float>& levels)
{
    if (!autoStopOnSilence_) {
        // Resetting here means that switching the option on during a take starts the count from
        // zero.
        silenceAccumulated_ = 0;
        lastLevelInstant_.reset();
        return;
    }
    // Monotonic time: a step of the wall clock neither stops a take nor keeps one going.
    const double now = services_.clock.monotonicNow();
    const double dt = lastLevelInstant_ ? now - *lastLevelInstant_ : 0.0;
    lastLevelInstant_ = now;
    if (!levels.isEmpty() && levels.last() >= kSpeechLevel) {
        silenceAccumulated_ = 0;
        return;
    }
    // One late tick adds at most half a second: a gap of 3 s counts as 0.5, while a regular tick
    // adds about 0.033. A stall therefore cannot end a take on its own.
    silenceAccumulated_ += std::clamp(dt, 0.0, kLongestSilenceStep);
    if (silenceAccumulated_ < silenceStopSeconds) {
        return;
    }
    // Cleared before the stop is posted, so the next ticks do not post a second one while the
    // first is waiting.
    silenceAccumulated_ = 0;
    const QPointer<DictationController> self(this);
    postWeakTask(self, services_.clock, &DictationController::stopAndTranscribe);
}

void DictationController::clearQuietNoticeLater(int noticeID)
{
    const QPointer<DictationController> self(this);
    services_.clock.after(kQuietNoticeSeconds, [self, noticeID] {
        // The number alone is not enough: the status may have moved on to a take without a new
        // notice, and that must not be set to idle.
        if (self && self->quietNoticeID_ == noticeID && self->status_.is(KibStatus::Kind::notice)) {
            self->setStatus(KibStatus::idle(), true);
        }
    });
}

void DictationController::clearHistoryNoticeLater(int noticeID)
{
    const QPointer<DictationController> self(this);
    services_.clock.after(kHistoryNoticeSeconds, [self, noticeID] {
        if (self && self->historyNoticeID_ == noticeID) {
            self->publish(self->historyNotice_, std::nullopt, &DictationController::historyNoticeChanged);
        }
    });
}
