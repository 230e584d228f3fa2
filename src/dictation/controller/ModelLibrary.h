#pragma once

#include "dictation/controller/Publishing.h"
#include "platform/Clock.h"
#include "speech/ModelCatalog.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class WhisperTranscriber;

// The Models section's library: the offered models with what is on disk, the one download that
// runs without switching, the switch in progress, and the section's notice. The controller
// decides when an action may run; this keeps the library's state and runs the download.
// Main thread only.
class ModelLibrary : public QObject, public Publishing<ModelLibrary> {
    Q_OBJECT

public:
    ModelLibrary(WhisperTranscriber& transcriber, platform::Clock& clock, QObject* parent = nullptr);

    static bool isOffered(const QString& name);

    const QList<ModelCatalog::Item>& items() const { return items_; }
    const std::optional<QString>& downloadName() const { return downloadName_; }
    const std::optional<double>& downloadFraction() const { return downloadFraction_; }
    const std::optional<QString>& switchName() const { return switchName_; }
    const std::optional<QString>& notice() const { return notice_; }

    // Reads the offered models' state from the models folder again.
    void refresh();
    void setNotice(std::optional<QString> text);
    void setSwitchName(std::optional<QString> name);

    // Downloads the model without selecting it; the notice tells a failure.
    void download(const QString& name);
    // Deletes the model's files; the notice tells a failure.
    void deleteFiles(const QString& name);

signals:
    void itemsChanged();
    void downloadNameChanged();
    void downloadFractionChanged();
    void switchNameChanged();
    void noticeChanged();

private:
    QCoro::Task<void> runDownload(QString name);

    WhisperTranscriber& transcriber_;
    platform::Clock& clock_;
    QList<ModelCatalog::Item> items_;
    std::optional<QString> downloadName_;
    std::optional<double> downloadFraction_;
    std::optional<QString> switchName_;
    std::optional<QString> notice_;
};
