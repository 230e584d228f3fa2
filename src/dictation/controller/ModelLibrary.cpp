/*
 * Publishes the state of the offered models and runs downloads as a coroutine. download announces
 * the name and a zero fraction, then runDownload awaits the transcriber while progress comes back
 * through the clock. downloadName_ ties these steps together: one whose name no longer matches it
 * changes nothing.
 */
#include "dictation/controller/ModelLibrary.h"

#include "core/KibError.h"
#include "speech/WhisperTranscriber.h"

#include <QPointer>

ModelLibrary::ModelLibrary(WhisperTranscriber& transcriber, platform::Clock& clock, QObject* parent)
    : QObject(parent), transcriber_(transcriber), clock_(clock)
{
}

bool ModelLibrary::isOffered(const QString& name)
{
    return ModelCatalog::offeredNames().contains(name);
}

void ModelLibrary::refresh()
{
    publish(items_,
            ModelCatalog::items(ModelCatalog::offeredNames(), transcriber_.modelsBaseFolder(), &transcriber_.package()),
            &ModelLibrary::itemsChanged);
}

void ModelLibrary::setNotice(std::optional<QString> text)
{
    publish(notice_, std::move(text), &ModelLibrary::noticeChanged);
}

void ModelLibrary::setSwitchName(std::optional<QString> name)
{
    publish(switchName_, std::move(name), &ModelLibrary::switchNameChanged);
}

void ModelLibrary::download(const QString& name)
{
    publish(downloadName_, name, &ModelLibrary::downloadNameChanged);
    publish(downloadFraction_, 0.0, &ModelLibrary::downloadFractionChanged);
    setNotice(std::nullopt);
    (void)runDownload(name);
}

// The name is taken by value because the coroutine can outlive the caller's string once it
// suspends.
QCoro::Task<void> ModelLibrary::runDownload(QString name)
{
    const QPointer<ModelLibrary> self(this);
    platform::Clock& clock = clock_;
    auto progress = [self, &clock, name](double fraction) {
        clock.post([self, name, fraction] {
            // A posted fraction can arrive after the download has ended. The name is then empty
            // and no longer matches, so a late 0.98 does not bring the progress back.
            if (self && self->downloadName_ == name) {
                self->publish(self->downloadFraction_, fraction, &ModelLibrary::downloadFractionChanged);
            }
        });
    };
    std::optional<QString> failure;
    try {
        auto downloading = transcriber_.download(name, progress);
        co_await downloading;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // The library may be gone after the await, so self is tested before any member is read.
    if (!self || downloadName_ != name) {
        co_return;
    }
    publish(downloadName_, std::nullopt, &ModelLibrary::downloadNameChanged);
    publish(downloadFraction_, std::nullopt, &ModelLibrary::downloadFractionChanged);
    if (failure) {
        setNotice(failure);
    }
    // Runs after a failure too, so the list shows what the attempt left on disk.
    refresh();
}

void ModelLibrary::deleteFiles(const QString& name)
{
    try {
        ModelCatalog::deleteModel(name, transcriber_.modelsBaseFolder());
    } catch (...) {
        // A failed delete keeps the current list and skips the refresh.
        setNotice(describeError(std::current_exception()));
        return;
    }
    setNotice(std::nullopt);
    refresh();
}
