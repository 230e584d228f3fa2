// The Models library: the list of offered models, switching to one, downloading one without
// switching, and deleting one's files.

#include "dictation/controller/DictationController.h"

#include "platform/Cancellation.h"
#include "platform/UserDefaults.h"
#include "speech/WhisperTranscriber.h"

namespace {

bool takeRuns(const KibStatus& status)
{
    return status.is(KibStatus::Kind::transcribing) || status.is(KibStatus::Kind::listening);
}

bool isOffered(const QString& name)
{
    return ModelCatalog::offeredNames().contains(name);
}

}  // namespace

QString DictationController::modelsFolder() const
{
    return transcriber_->modelsBaseFolder();
}

void DictationController::selectModel(const QString& name)
{
    const bool selectedStillLoading = !modelReady_ && modelPhase_.has_value();
    if (!isOffered(name) || name == modelName_ || libraryDownloadName_ || modelSwitchName_ || takeRuns(status_) ||
        selectedStillLoading) {
        return;
    }
    publish(modelLibraryNotice_, std::nullopt, &DictationController::modelLibraryNoticeChanged);
    publish(modelSwitchName_, name, &DictationController::modelSwitchNameChanged);
    const bool onDisk = WhisperTranscriber::findLocalModelFolder(modelsFolder(), name).has_value();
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
        return self && self->modelSwitchName_ == name && self->loadGeneration_ == loadGenerationAtStart;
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
    if (!self || modelSwitchName_ != name) {
        co_return;
    }
    if (superseded || loadGeneration_ != loadGenerationAtStart) {
        // Another load took the transcriber over: its outcome is the one to show, so this
        // switch ends without touching the model state or leaving a message.
        publish(modelSwitchName_, std::nullopt, &DictationController::modelSwitchNameChanged);
        refreshModelLibrary();
        co_return;
    }
    if (failure) {
        publish(modelName_, previousName, &DictationController::modelNameChanged);
        publish(modelReady_, previousReady, &DictationController::modelReadyChanged);
        publish(modelLibraryNotice_, failure, &DictationController::modelLibraryNoticeChanged);
    } else {
        publish(modelName_, name, &DictationController::modelNameChanged);
        services_.defaults.setString(QStringLiteral("kib.model"), name);
        publish(modelReady_, true, &DictationController::modelReadyChanged);
        publish(modelLibraryNotice_, std::nullopt, &DictationController::modelLibraryNoticeChanged);
    }
    publish(modelSwitchName_, std::nullopt, &DictationController::modelSwitchNameChanged);
    publish(modelDownloadFraction_, std::nullopt, &DictationController::modelDownloadFractionChanged);
    refreshModelLibrary();
}

void DictationController::downloadModel(const QString& name)
{
    if (libraryDownloadName_ || takeRuns(status_) || !isOffered(name)) {
        return;
    }
    if (name == modelName_) {
        (void)loadSelectedModel();
        return;
    }
    publish(libraryDownloadName_, name, &DictationController::libraryDownloadNameChanged);
    publish(libraryDownloadFraction_, 0.0, &DictationController::libraryDownloadFractionChanged);
    publish(modelLibraryNotice_, std::nullopt, &DictationController::modelLibraryNoticeChanged);
    (void)runLibraryDownload(name);
}

QCoro::Task<void> DictationController::runLibraryDownload(QString name)
{
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    auto progress = [self, &clock, name](double fraction) {
        clock.post([self, name, fraction] {
            if (self && self->libraryDownloadName_ == name) {
                self->publish(self->libraryDownloadFraction_, fraction,
                              &DictationController::libraryDownloadFractionChanged);
            }
        });
    };
    std::optional<QString> failure;
    try {
        auto downloading = transcriber_->download(name, progress);
        co_await downloading;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self || libraryDownloadName_ != name) {
        co_return;
    }
    publish(libraryDownloadName_, std::nullopt, &DictationController::libraryDownloadNameChanged);
    publish(libraryDownloadFraction_, std::nullopt, &DictationController::libraryDownloadFractionChanged);
    if (failure) {
        publish(modelLibraryNotice_, failure, &DictationController::modelLibraryNoticeChanged);
    }
    refreshModelLibrary();
}

void DictationController::deleteModel(const QString& name)
{
    if (!isOffered(name)) {
        return;
    }
    if (name == modelName_ || (modelSwitchName_ && name == *modelSwitchName_)) {
        publish(modelLibraryNotice_, QStringLiteral("Delete is unavailable for the model that is loaded."),
                &DictationController::modelLibraryNoticeChanged);
        return;
    }
    if (takeRuns(status_) || libraryDownloadName_) {
        return;
    }
    try {
        ModelCatalog::deleteModel(name, modelsFolder());
    } catch (...) {
        publish(modelLibraryNotice_, describeError(std::current_exception()),
                &DictationController::modelLibraryNoticeChanged);
        return;
    }
    publish(modelLibraryNotice_, std::nullopt, &DictationController::modelLibraryNoticeChanged);
    refreshModelLibrary();
}

void DictationController::refreshModelLibrary()
{
    publish(modelLibrary_, ModelCatalog::items(ModelCatalog::offeredNames(), transcriber_->modelsBaseFolder()),
            &DictationController::modelLibraryChanged);
}
