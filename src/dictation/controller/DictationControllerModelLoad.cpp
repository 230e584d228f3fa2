// The load of the selected speech model, and what becomes of a take that waited for it.

#include "dictation/controller/DictationController.h"
#include "dictation/controller/ModelLibrary.h"

#include "core/KibError.h"
#include "platform/Cancellation.h"
#include "speech/MicrophoneCapture.h"
#include "speech/ModelCatalog.h"
#include "speech/WhisperTranscriber.h"

#include <cmath>

// Loads the selected model and then settles whatever was waiting for it. Each call takes a new
// generation number, and progress, phase and outcome carrying an older number are ignored.
// Callbacks are posted through the clock before they touch the controller. On success, samples
// held back are transcribed, or a take still listening since before the model was ready is stopped
// and transcribed; on failure both are given up and the error is shown.
QCoro::Task<void> DictationController::loadSelectedModel()
{
    // A model switch under way compares this same counter, so raising it also tells the switch
    // that it has been superseded.
    const int generation = ++loadGeneration_;
    const QString name = modelName_;
    publish(modelReady_, false, &DictationController::modelReadyChanged);
    const bool onDisk =
        WhisperTranscriber::findLocalModelFolder(transcriber_->modelsBaseFolder(), name, &transcriber_->package())
            .has_value();
    const ModelLoadPhase phase = onDisk ? ModelLoadPhase::loading : ModelLoadPhase::downloading;
    publish(modelPhase_, phase, &DictationController::modelPhaseChanged);
    publish(modelDownloadFraction_, onDisk ? std::nullopt : std::optional(0.0),
            &DictationController::modelDownloadFractionChanged);
    // A take in progress keeps its own status; the load then shows only in the published phase and
    // fraction.
    if (!isBusyForLoadStatus()) {
        setStatus(KibStatus::loading(modelLoadPhaseStatusText(phase, name)), true);
    }

    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    auto progress = [self, &clock, generation](double fraction) {
        clock.post([self, generation, fraction] {
            if (self) {
                self->handleLoadProgress(fraction, generation);
            }
        });
    };
    auto phaseReport = [self, &clock, generation, name](ModelLoadPhase reported) {
        clock.post([self, generation, name, reported] {
            if (self) {
                self->handleLoadPhase(reported, generation, name);
            }
        });
    };

    std::optional<QString> failure;
    try {
        co_await transcriber_->load(name, progress, phaseReport);
    } catch (const platform::CancellationError&) {
        // A cancellation caused by a newer load never shows this text, because the generation
        // check below returns first.
        failure = KibError::modelLoadTimedOut().errorDescription();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The controller must be tested before its generation is read, since it may be gone after the
    // await.
    if (!self || loadGeneration_ != generation) {
        co_return;
    }
    if (failure) {
        handleModelLoadFailure(*failure);
        co_return;
    }
    publish(modelReady_, true, &DictationController::modelReadyChanged);
    publish(modelPhase_, std::nullopt, &DictationController::modelPhaseChanged);
    publish(modelDownloadFraction_, std::nullopt, &DictationController::modelDownloadFractionChanged);
    library_->refresh();
    if (heldSamples_) {
        std::vector<float> samples = std::move(*heldSamples_);
        const RecordedApp app = heldApp_.value_or(RecordedApp{});
        // Both fields are emptied before the await, so nothing else that runs meanwhile finds the
        // same take and handles it twice.
        heldSamples_.reset();
        heldApp_.reset();
        co_await transcribeTake(std::move(samples), app);
        co_return;
    }
    if (status_.is(KibStatus::Kind::listening) && startedBeforeModelReady_) {
        startedBeforeModelReady_ = false;
        co_await stopAndTranscribe();
        co_return;
    }
    // Only the loading status is replaced; an error or a notice that came up during the load
    // stays.
    if (status_.is(KibStatus::Kind::loading)) {
        setStatus(KibStatus::idle(), true);
    }
}

bool DictationController::isBusyForLoadStatus() const
{
    // A take that waits for the model is told apart from one being transcribed by its status text
    // alone, so this literal must match the text set for the waiting take.
    return status_.is(KibStatus::Kind::listening) || heldSamples_.has_value()
        || (status_.is(KibStatus::Kind::transcribing) && status_.text() == QStringLiteral("Loading model…"));
}

void DictationController::handleLoadPhase(ModelLoadPhase phase, int generation, const QString& name)
{
    if (loadGeneration_ != generation) {
        return;
    }
    publish(modelPhase_, phase, &DictationController::modelPhaseChanged);
    if (phase != ModelLoadPhase::downloading) {
        publish(modelDownloadFraction_, std::nullopt, &DictationController::modelDownloadFractionChanged);
    }
    if (status_.is(KibStatus::Kind::loading)) {
        setStatus(KibStatus::loading(modelLoadPhaseStatusText(phase, name)), true);
    }
}

void DictationController::handleLoadProgress(double fraction, int generation)
{
    // Also drops progress that arrives after the phase moved past downloading, which would bring
    // back the fraction cleared by handleLoadPhase.
    if (loadGeneration_ != generation || modelPhase_ != ModelLoadPhase::downloading) {
        return;
    }
    // Compared with the last published value, not the last reported one, so small steps add up:
    // after 0.500, 0.503 is skipped and 0.506 is published. The end is published however small the
    // step.
    const bool publishable = !modelDownloadFraction_ || std::abs(fraction - *modelDownloadFraction_) >= 0.005
        || fraction >= 1.0;
    if (publishable) {
        publish(modelDownloadFraction_, fraction, &DictationController::modelDownloadFractionChanged);
    }
}

void DictationController::handleModelLoadFailure(const QString& text)
{
    publish(modelReady_, false, &DictationController::modelReadyChanged);
    publish(modelPhase_, std::nullopt, &DictationController::modelPhaseChanged);
    publish(modelDownloadFraction_, std::nullopt, &DictationController::modelDownloadFractionChanged);
    library_->refresh();
    // The waiting take is discarded before the status changes, so no later load can pick up its
    // samples.
    heldSamples_.reset();
    heldApp_.reset();
    startedBeforeModelReady_ = false;
    clearHoldState();
    if (status_.is(KibStatus::Kind::listening)) {
        (void)stopCaptureWithoutTranscription();
    }
    // Set after the capture stop has been started, so the error is the status that follows it
    // here.
    setStatus(KibStatus::error(text), true);
    resumeMediaAfterTake(false);
}
