/*
 * Lists the speech models on offer, reports which of them are on disk and how large they are, and
 * deletes one with its bookkeeping. One fixed table supplies names, order and titles, while
 * WhisperTranscriber decides where a model's folders lie. Deletion checks the name before it
 * touches the disk, then clears matching entries from the repository and cache folders, and the
 * tokenizer folder last. A removal that fails throws FilesError and ends the deletion there.
 */
#include "speech/ModelCatalog.h"

#include "speech/WhisperTranscriber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace ModelCatalog {

namespace {

struct Offered {
    QString name;
    QString title;
};

const QList<Offered>& offered()
{
    static const QList<Offered> list = {
        {QStringLiteral("tiny.en"), QStringLiteral("Tiny")},
        {QStringLiteral("base.en"), QStringLiteral("Base")},
        {QStringLiteral("small.en"), QStringLiteral("Small")},
        {QStringLiteral("large-v3-v20240930_626MB"), QStringLiteral("Large")},
    };
    return list;
}

// Removes a file, a folder with everything in it, or a link (never what it points to).
void removeEntry(const QFileInfo& entry)
{
    std::error_code error;
    // The error_code overload reports failure without throwing a filesystem exception, so callers
    // see only FilesError. An entry that is already gone is not an error.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(entry.filePath()).toStdString()), error);
    if (error) {
        throw FilesError(QStringLiteral("“%1” couldn’t be removed: %2.")
                             .arg(entry.fileName(), QString::fromStdString(error.message())));
    }
}

// The name is joined into folders that are removed recursively, so it must stay one folder
// name inside the models folder.
void refuseUnsafeName(const QString& name)
{
    if (name.contains(u'/') || name.contains(QLatin1String(".."))) {
        throw FilesError(QStringLiteral("“%1” is not a model name that can be deleted.").arg(name));
    }
}

}  // namespace

const QStringList& offeredNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Offered& model : offered()) {
            list << model.name;
        }
        return list;
    }();
    return names;
}

QString defaultModelName()
{
    return QStringLiteral("base.en");
}

QString title(const QString& name)
{
    for (const Offered& model : offered()) {
        if (model.name == name) {
            return model.title;
        }
    }
    return name;
}

QList<Item> items(const QStringList& names, const QString& base, const platform::SpeechPackage* package)
{
    QList<Item> list;
    for (const QString& name : names) {
        // The folder lookup decides both fields: without a folder the item counts as not
        // downloaded and its size is 0, even if partial files exist.
        const std::optional<QString> folder = WhisperTranscriber::findLocalModelFolder(base, name, package);
        list.append(Item{name, title(name), folder.has_value(), folder ? folderSize(*folder) : 0});
    }
    return list;
}

qint64 folderSize(const QString& folder)
{
    qint64 total = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& entry : entries) {
        // Must come before isDir(), which follows links: a link to a parent folder would otherwise
        // make the recursion go round in circles.
        if (entry.isSymLink()) {
            continue;  // not a regular file, and not followed
        }
        if (entry.isDir()) {
            total += folderSize(entry.filePath());
        } else if (entry.isFile()) {
            total += entry.size();
        }
    }
    return total;
}

void deleteModel(const QString& name, const QString& base)
{
    // Comes first, so a refused name throws before anything is removed.
    refuseUnsafeName(name);
    // One model can be stored under several folder names, so all candidates are matched in both
    // places.
    const QStringList candidates = WhisperTranscriber::modelFolderCandidates(name);
    const QSet<QString> names(candidates.begin(), candidates.end());
    removeMatchingEntries(WhisperTranscriber::repositoryFolder(base), names);
    removeMatchingEntries(WhisperTranscriber::hubCacheFolder(base), names);
    const QFileInfo tokenizer(
        QDir(base).filePath(QStringLiteral("models/") + WhisperTranscriber::tokenizerRepo(name)));
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well to
    // have such a link removed.
    if (tokenizer.exists() || tokenizer.isSymLink()) {
        removeEntry(tokenizer);
    }
}

void removeMatchingEntries(const QString& folder, const QSet<QString>& names)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        return;
    }
    const QString metadata = QStringLiteral(".metadata");
    // Hidden and system entries are listed too, so that dot files and broken links can match.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        QString name = entry.fileName();
        // Strips the ending once, so a folder "X" and its "X.metadata" file both match the name
        // "X". The match is on the whole name: "X-old" stays.
        if (name.endsWith(metadata)) {
            name.chop(metadata.size());
        }
        if (names.contains(name)) {
            removeEntry(entry);
        }
    }
}

QString byteCountText(qint64 bytes)
{
    constexpr qint64 kilobyte = 1024;
    constexpr qint64 megabyte = 1024 * 1024;
    // asprintf formats like the POSIX locale: a full stop, no grouping.
    if (bytes < kilobyte) {
        return QString::number(bytes) + QStringLiteral(" B");
    }
    if (bytes < megabyte) {
        return QString::asprintf("%.0f KB", double(bytes) / double(kilobyte));
    }
    const double megabytes = double(bytes) / double(megabyte);
    // One decimal is shown only below 10 MB: 9,961,472 bytes give "9.5 MB", while 656,408,576
    // bytes give "626 MB".
    if (megabytes < 10) {
        return QString::asprintf("%.1f MB", megabytes);
    }
    return QString::asprintf("%.0f MB", megabytes);
}

}  // namespace ModelCatalog
