// The Models section's actions: switching to a model, downloading one without switching, and
// deleting one's files. The library keeps their state.

#include "core/SettingsKeys.h"
#include "dictation/controller/DictationController.h"

#include "dictation/controller/ModelLibrary.h"
#include "platform/Cancellation.h"
#include "platform/UserDefaults.h"
#include "speech/WhisperTranscriber.h"

namespace {

bool takeRuns(const KibStatus& status)
{
    return status.is(KibStatus::Kind::transcribing) || status.is(KibStatus::Kind::listening);
}

}  // namespace

QString DictationController::modelsFolder() const
{
    return transcriber_->modelsBaseFolder();
}

void DictationController::selectModel(const QString& name)
{
    const bool selectedStillLoading = !modelReady_ && modelPhase_.has_value();
    if (!ModelLibrary::isOffered(name) || name == modelName_ || library_->downloadName() || library_->switchName() || takeRuns(status_) ||
        selectedStillLoading) {
        return;
    }
    library_->setNotice(std::nullopt);
    library_->setSwitchName(name);
    const bool onDisk =
        WhisperTranscriber::findLocalModelFolder(modelsFolder(), name, &transcriber_->package()).has_value();
    publish(modelDownloadFraction_, onDisk ? std::nullopt : std::optional(0.0),
            &DictationController::modelDownloadFractionChanged);
    (void)runModelSwitch(name, loadGeneration_);
}

QCoro::Task<void> DictationController::runModelSwitch(QString name, int loadGenerationAtStart)
{
    const QString previousName = modelName_;
    const bool previousReady = modelReady_;
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    // A reload of the selected model that starts during the switch supersedes it: from then
    // on the download fraction and the model state are that load's.
    const auto switchIsCurrent = [self, name, loadGenerationAtStart] {
        return self && self->library_->switchName() == name && self->loadGeneration_ == loadGenerationAtStart;
    };
    auto progress = [self, &clock, switchIsCurrent](double fraction) {
        clock.post([self, switchIsCurrent, fraction] {
            if (switchIsCurrent()) {
                self->publish(self->modelDownloadFraction_, fraction, &DictationController::modelDownloadFractionChanged);
            }
        });
    };
    auto phase = [self, &clock, switchIsCurrent](ModelLoadPhase reported) {
        clock.post([self, switchIsCurrent, reported] {
            if (switchIsCurrent() && reported != ModelLoadPhase::downloading) {
                self->publish(self->modelDownloadFraction_, std::nullopt,
                              &DictationController::modelDownloadFractionChanged);
            }
        });
    };

    std::optional<QString> failure;
    bool superseded = false;
    try {
        auto loading = transcriber_->load(name, progress, phase);
        co_await loading;
    } catch (const platform::CancellationError&) {
        superseded = true;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self || library_->switchName() != name) {
        co_return;
    }
    if (superseded || loadGeneration_ != loadGenerationAtStart) {
        // Another load took the transcriber over: its outcome is the one to show, so this
        // switch ends without touching the model state or leaving a message.
        library_->setSwitchName(std::nullopt);
        library_->refresh();
        co_return;
    }
    if (failure) {
        publish(modelName_, previousName, &DictationController::modelNameChanged);
        publish(modelReady_, previousReady, &DictationController::modelReadyChanged);
        library_->setNotice(failure);
    } else {
        publish(modelName_, name, &DictationController::modelNameChanged);
        services_.defaults.setString(settings::model.name, name);
        publish(modelReady_, true, &DictationController::modelReadyChanged);
        library_->setNotice(std::nullopt);
    }
    library_->setSwitchName(std::nullopt);
    publish(modelDownloadFraction_, std::nullopt, &DictationController::modelDownloadFractionChanged);
    library_->refresh();
}

void DictationController::downloadModel(const QString& name)
{
    if (library_->downloadName() || takeRuns(status_) || !ModelLibrary::isOffered(name)) {
        return;
    }
    if (name == modelName_) {
        (void)loadSelectedModel();
        return;
    }
    library_->download(name);
}

void DictationController::deleteModel(const QString& name)
{
    // The selected model is refused with its reason even when its stored name is not offered.
    if (name == modelName_ || (library_->switchName() && name == *library_->switchName())) {
        library_->setNotice(QStringLiteral("Delete is unavailable for the model that is loaded."));
        return;
    }
    if (!ModelLibrary::isOffered(name)) {
        return;
    }
    if (takeRuns(status_) || library_->downloadName()) {
        return;
    }
    library_->deleteFiles(name);
}

void DictationController::refreshModelLibrary()
{
    library_->refresh();
}
