#pragma once

#include "core/KibError.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace platform {
class SpeechPackage;
}

// The speech models the application offers, what of them is on disk, and removing one.
namespace ModelCatalog {

struct Item {
    QString name;
    QString title;
    bool downloaded = false;
    // The bytes of the variant folder's regular files; 0 without a complete folder.
    qint64 byteCount = 0;

    friend bool operator==(const Item&, const Item&) = default;
};

// A model's files could not be removed, or the name may not be used as a folder name.
class FilesError : public DescribedError {
public:
    explicit FilesError(QString description) : description_(std::move(description)) {}
    QString errorDescription() const override { return description_; }

private:
    QString description_;
};

// "tiny.en", "base.en", "small.en", "large-v3-v20240930_626MB", in the order shown.
const QStringList& offeredNames();
// Used while the user has chosen no model.
QString defaultModelName();
// The display title of an offered name; any other name is its own title.
QString title(const QString& name);

// One item per name, in their order. base: the models base folder; package: the speech package
// whose damaged downloads count as not downloaded (WhisperTranscriber::findLocalModelFolder).
QList<Item> items(const QStringList& names, const QString& base, const platform::SpeechPackage* package = nullptr);
// Bytes of the regular files below the folder, hidden ones left out; 0 when unreadable.
qint64 folderSize(const QString& folder);

// Removes the variant's folders, its download bookkeeping and its tokenizer folder. Throws
// FilesError at the first removal that fails (what was removed stays removed) and refuses a
// name that could reach outside the models folder.
void deleteModel(const QString& name, const QString& base);
// Removes the entries directly inside the folder whose name, without one trailing
// ".metadata", is one of the names. A missing folder is no error.
void removeMatchingEntries(const QString& folder, const QSet<QString>& names);

// "512 B", "12 KB", "3.4 MB", "626 MB".
QString byteCountText(qint64 bytes);

}  // namespace ModelCatalog
