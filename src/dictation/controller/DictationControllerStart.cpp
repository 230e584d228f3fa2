// The front door of a take: presses become a stop, a refusal or a new start; a start passes
// the microphone permission, picks the device, remembers the target application, starts the
// capture, pauses media and begins listening.

#include "dictation/controller/DictationController.h"

#include "core/KibError.h"
#include "dictation/controller/DictationControllerLog.h"
#include "dictation/controller/WeakTask.h"
#include "dictation/controller/WindowControllers.h"
#include "hud/CueSounds.h"
#include "hud/Notices.h"
#include "input/TextInserter.h"
#include "media/MediaControl.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"

#include <coroutine>
#include <mutex>

namespace {

// A hold released sooner than this after its press is a tap, which cancels the take.
constexpr double kTapSeconds = 0.25;
// Refused presses sound at most this often.
constexpr double kFeedbackSpacing = 0.25;

// The names stand in the order of PressIgnoredReason, whose value logPressIgnored casts to the
// index: 2 gives "starting". A new reason needs its name at the same place here, as the index is
// not checked.
const char* pressIgnoredReasonName(int reason)
{
    static const char* const names[] = {"busy-listening", "transcribing", "starting", "resuming"};
    return names[reason];
}

// An undetermined permission does not count, because the prompt can still grant it.
bool isDeniedOrRestricted(platform::MicrophoneAuthorizationStatus status)
{
    return status == platform::MicrophoneAuthorizationStatus::denied
        || status == platform::MicrophoneAuthorizationStatus::restricted;
}

// Waits for the answer of the system's microphone prompt, which may come on any thread, and
// resumes on the main thread.
class MicrophoneRequest {
public:
    MicrophoneRequest(platform::MicrophoneAuthorization& microphone, platform::Clock& clock)
        : microphone_(microphone), clock_(clock), state_(std::make_shared<State>())
    {
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> handle)
    {
        state_->handle = handle;
        // The answer may come before this call returns or later on another thread. The callback
        // holds its own share of the state, and the mutex settles who goes on: an answer that
        // comes first finds suspended false and posts nothing; a later one finds it true and posts
        // the resumption to the clock.
        microphone_.requestAccess([state = state_, &clock = clock_](bool granted) {
            std::lock_guard lock(state->mutex);
            state->granted = granted;
            state->answered = true;
            if (state->suspended) {
                clock.post([handle = state->handle] { handle.resume(); });
            }
        });
        std::lock_guard lock(state_->mutex);
        // Returning false resumes the coroutine at once, which is right when the answer is already
        // in. Setting the flag and reading the answer under one lock ensures the coroutine is
        // resumed exactly once for an answer.
        state_->suspended = !state_->answered;
        return state_->suspended;
    }

    bool await_resume() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->granted;
    }

private:
    struct State {
        std::mutex mutex;
        std::coroutine_handle<> handle;
        bool answered = false;
        bool suspended = false;
        bool granted = false;
    };
    platform::MicrophoneAuthorization& microphone_;
    platform::Clock& clock_;
    std::shared_ptr<State> state_;
};

}  // namespace

const char* DictationController::pressKindName(PressKind kind)
{
    return kind == PressKind::toggle ? "toggle" : "hold";
}

// Turns the clock's seconds into whole nanoseconds: 1.5 becomes 1,500,000,000. In pressedAt_ a
// zero stands for no press.
quint64 DictationController::uptimeNanoseconds() const
{
    return static_cast<quint64>(services_.clock.monotonicNow() * 1e9);
}

// Must run wherever a hold ends or is refused: while holdDownAt_ is set, handleHoldPress takes
// every further press for a key still held.
void DictationController::clearHoldState()
{
    holdDownAt_.reset();
    holdUpAt_.reset();
    holdOwnsSession_ = false;
}

// A press stops a listening take, is refused during transcription and otherwise asks for a start.
// The starting and resuming states are only logged here; startTake refuses them when its task
// runs.
void DictationController::handleTogglePress()
{
    hotkeyLog().info("toggle press status=%{public}s starting=%{bool}d resuming=%{bool}d", status_.logName(),
                     isStarting_, isResumingMedia_);
    if (status_.is(KibStatus::Kind::transcribing)) {
        logPressIgnored(PressIgnoredReason::transcribing, PressKind::toggle);
        return;
    }
    const QPointer<DictationController> self(this);
    if (status_.is(KibStatus::Kind::listening)) {
        hotkeyLog().info("toggle press: stop");
        postWeakTask(self, services_.clock, &DictationController::stopAndTranscribe);
        return;
    }
    // Taken at the press and not in the posted task, so the delays logged at the end of the take
    // include the wait for that task.
    pressedAt_ = uptimeNanoseconds();
    postWeakTask(self, services_.clock, [](DictationController& c) { return c.startTake(PressKind::toggle); });
}

void DictationController::handleHoldPress()
{
    hotkeyLog().info("hold press status=%{public}s", status_.logName());
    if (holdDownAt_) {
        hotkeyLog().info("hold press ignored: already held");
        return;
    }
    if (status_.is(KibStatus::Kind::transcribing)) {
        logPressIgnored(PressIgnoredReason::transcribing, PressKind::hold);
        return;
    }
    // A hold never stops a take that is already listening. Both refusals return before holdDownAt_
    // is set, so the release that follows finds no press and does nothing.
    if (status_.is(KibStatus::Kind::listening)) {
        logPressIgnored(PressIgnoredReason::busyListening, PressKind::hold);
        return;
    }
    holdDownAt_ = services_.clock.monotonicNow();
    holdUpAt_.reset();
    holdOwnsSession_ = false;
    pressedAt_ = uptimeNanoseconds();
    const QPointer<DictationController> self(this);
    postWeakTask(self, services_.clock, [](DictationController& c) { return c.startTake(PressKind::hold); });
}

void DictationController::logPressIgnored(PressIgnoredReason reason, PressKind kind)
{
    hotkeyLog().notice("%{public}s press ignored: %{public}s", pressKindName(kind),
                       pressIgnoredReasonName(static_cast<int>(reason)));
    playIgnoredPressFeedback();
}

void DictationController::playIgnoredPressFeedback()
{
    // Monotonic time, so that a step of the wall clock cannot silence the feedback for good.
    const double now = services_.clock.monotonicNow();
    // A press at 10.0 s sounds, one at 10.1 s is silent and one at 10.3 s sounds again. A silent
    // press does not move the time, so quick repeats cannot put off the next sound.
    if (lastPressFeedbackAt_ && now - *lastPressFeedbackAt_ < kFeedbackSpacing) {
        return;
    }
    lastPressFeedbackAt_ = now;
    if (!services_.cues.playSystemSound(QStringLiteral("Tink"), 0.35)) {
        services_.cues.beep();
    }
}

QCoro::Task<void> DictationController::startTake(PressKind kind)
{
    // Checked again although the press handlers looked at the status, since it may have changed
    // before this task ran.
    std::optional<PressIgnoredReason> refusal;
    if (status_.is(KibStatus::Kind::transcribing)) {
        refusal = PressIgnoredReason::transcribing;
    } else if (status_.is(KibStatus::Kind::listening)) {
        refusal = PressIgnoredReason::busyListening;
    } else if (isStarting_) {
        refusal = PressIgnoredReason::starting;
    } else if (isResumingMedia_) {
        refusal = PressIgnoredReason::resuming;
    }
    if (refusal) {
        logPressIgnored(*refusal, kind);
        // Only a hold's own refusal forgets the held key; a refused toggle leaves a hold in
        // progress alone.
        if (kind == PressKind::hold) {
            clearHoldState();
        }
        co_return;
    }

    hotkeyLog().info("%{public}s press: start", pressKindName(kind));
    ++takesBegun_;
    // Zero when no press handler set the time, as logTakeMetrics resets it once a take is logged.
    if (pressedAt_ == 0) {
        pressedAt_ = uptimeNanoseconds();
    }
    if (recoveredNotice_->hasPanel()) {
        recoveredNotice_->orderOut();
    }
    isStarting_ = true;
    // The road of an earlier take may still wait for its media step after the gate watchdog
    // let this take in; its stop must not keep this one from being stopped.
    isStopping_ = false;
    armGateWatchdog();
    // Kept across the wait for the permission: startCapture compares it with the current value to
    // learn whether this start was given up meanwhile.
    const int generation = startGeneration_;
    refreshPermissions();
    // The target is remembered before the setup window appears, which may take the front. The
    // start still goes on: access comes back false and startCapture shows the error.
    if (isDeniedOrRestricted(microphoneStatus_)) {
        services_.inserter.rememberTarget();
        services_.setupWindow.show(*this);
    }
    awaitingMicrophonePrompt_ =
        services_.microphone.status() == platform::MicrophoneAuthorizationStatus::notDetermined;
    const QPointer<DictationController> self(this);
    auto access = microphoneAccessGranted();
    const bool granted = co_await access;
    // The user may answer the system's prompt after the controller is gone.
    if (!self) {
        co_return;
    }
    startCapture(granted, generation, kind);
}

QCoro::Task<bool> DictationController::microphoneAccessGranted()
{
    switch (services_.microphone.status()) {
    case platform::MicrophoneAuthorizationStatus::authorized:
        co_return true;
    case platform::MicrophoneAuthorizationStatus::notDetermined:
        co_return co_await MicrophoneRequest(services_.microphone, services_.clock);
    case platform::MicrophoneAuthorizationStatus::denied:
    case platform::MicrophoneAuthorizationStatus::restricted:
        break;
    }
    co_return false;
}

void DictationController::startCapture(bool granted, int generation, PressKind kind)
{
    awaitingMicrophonePrompt_ = false;
    // Leaves everything else untouched, isStarting_ included, since a newer start may own it.
    if (startGeneration_ != generation) {
        // The watchdog cleared this start's hold already; what is held now belongs to a newer one.
        hotkeyLog().error("%{public}s start abandoned after watchdog", pressKindName(kind));
        return;
    }
    publish(microphoneAuthorized_, granted, &DictationController::microphoneAuthorizedChanged);
    publish(microphoneStatus_, services_.microphone.status(), &DictationController::microphoneStatusChanged);

    // Each way out below has to call this, or later presses would be refused as "starting". The
    // generation is compared again, so that a start overtaken in the meantime does not clear the
    // flag of its successor.
    const auto finishStart = [this, generation] {
        if (startGeneration_ == generation) {
            isStarting_ = false;
        }
    };
    if (!granted) {
        if (kind == PressKind::hold) {
            clearHoldState();
        }
        setStatus(KibStatus::error(KibError::microphoneDenied().errorDescription()), true);
        finishStart();
        return;
    }

    // The devices are read again first, so the saved microphone is looked up among those present
    // now.
    refreshInputDevices();
    const auto device = inputSnapshot_.captureDeviceID(savedInputUID_);
    listeningDeviceLabel_ =
        inputSnapshot_.deviceName(inputSnapshot_.resolvedSavedUID(savedInputUID_), QStringLiteral("Default"));
    startedBeforeModelReady_ = !modelReady_;
    if (!modelReady_) {
        listeningDeviceLabel_ = QStringLiteral("Loading model…");
    }
    // Remembered at the start, since insertIntoTarget uses it only after the transcription, when
    // another application may be in front.
    services_.inserter.rememberTarget();

    // Decoding starts with the take when the model can transcribe now; a take that waits for
    // the model is decoded after the stop.
    liveTake_ = modelReady_ ? transcriber_->beginLiveTake(modelName_, promptWords()) : nullptr;
    if (liveTake_) {
        // Installed before the capture starts, so that the live take misses none of the audio. The
        // sink shares ownership of the live take and keeps it alive while pieces arrive.
        capture_->setSampleSink([live = liveTake_](std::span<const float> piece) { live->append(piece); });
    }
    try {
        capture_->start(device);
    } catch (const std::exception& error) {
        // Undoes what was prepared for this take. The sink goes too, because it holds the live
        // take as well.
        liveTake_.reset();
        capture_->setSampleSink({});
        startedBeforeModelReady_ = false;
        if (kind == PressKind::hold) {
            clearHoldState();
        }
        resumeMediaAfterTake(false);
        setStatus(KibStatus::error(describeError(error)), true);
        finishStart();
        return;
    }

    // Only after the capture has started, so that a failed start does not interrupt what is
    // playing.
    media_->pauseIfPlaying();
    if (kind == PressKind::toggle) {
        // A toggle take goes straight to listening; a hold first has to look at whether its key
        // was already released while the start was waiting.
        setStatus(KibStatus::listening(), true);
    } else if (holdWasTap()) {
        (void)stopCaptureWithoutTranscription();
        clearHoldState();
        startedBeforeModelReady_ = false;
        resumeMediaAfterTake(false);
    } else {
        setStatus(KibStatus::listening(), true);
        // Set before the release is looked at, because handleReleaseDuringStart ignores a hold
        // that does not own the take.
        holdOwnsSession_ = true;
        handleReleaseDuringStart();
    }
    finishStart();
}

bool DictationController::holdWasTap() const
{
    // Down at 5.00 s and up at 5.10 s is a tap. A key still held has no release time and is not
    // one.
    return holdDownAt_ && holdUpAt_ && *holdUpAt_ - *holdDownAt_ < kTapSeconds;
}

void DictationController::handleReleaseDuringStart()
{
    if (!holdOwnsSession_ || !holdDownAt_ || !holdUpAt_ || !status_.is(KibStatus::Kind::listening)) {
        return;
    }
    // Reached when the key was held long enough but let go before listening began, as during the
    // permission prompt; the take ends right after it starts.
    endHold(*holdUpAt_ - *holdDownAt_);
}

void DictationController::endHold(double heldSeconds)
{
    // The held time comes in as an argument because this wipes the two instants it was computed
    // from. 0.2 s then cancels the take, while 0.25 s or more transcribes it.
    clearHoldState();
    if (heldSeconds < kTapSeconds) {
        cancelTake();
        return;
    }
    const QPointer<DictationController> self(this);
    postWeakTask(self, services_.clock, &DictationController::stopAndTranscribe);
}

void DictationController::handleHoldRelease()
{
    if (!holdDownAt_) {
        return;
    }
    const double now = services_.clock.monotonicNow();
    // The start is still under way, so the release is only noted; startCapture later judges it as
    // a tap or ends the take by it.
    if (!status_.is(KibStatus::Kind::listening)) {
        holdUpAt_ = now;
        return;
    }
    // The listening take was not begun by this hold, so letting go forgets the key and leaves the
    // take running.
    if (!holdOwnsSession_) {
        clearHoldState();
        return;
    }
    endHold(now - *holdDownAt_);
}

void DictationController::cancelTake()
{
    // Only a listening take can be cancelled; one already transcribing goes on.
    if (!status_.is(KibStatus::Kind::listening)) {
        return;
    }
    clearHoldState();
    startedBeforeModelReady_ = false;
    (void)stopCaptureWithoutTranscription();
    setStatus(KibStatus::idle(), false);
    // Comes after the capture has stopped, so that resumed media is not recorded.
    resumeMediaAfterTake(false);
}
