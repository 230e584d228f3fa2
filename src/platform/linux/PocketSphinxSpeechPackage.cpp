#include "platform/linux/PocketSphinxSpeechPackage.h"

#include "platform/linux/PocketSphinxDictionary.h"
#include "platform/linux/PocketSphinxModelLayout.h"
#include "platform/linux/PocketSphinxPipeline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace platform::linux_ {

namespace {

constexpr qint64 copyBlockBytes = 1 << 20;
const QString partialSuffix = QStringLiteral(".partial");

struct CopyProgress {
    qint64 done = 0;
    qint64 total = 0;
    const DownloadProgressCallback& callback;

    void add(qint64 bytes)
    {
        done += bytes;
        report(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
    }
    void report(double fraction) const
    {
        if (callback) {
            callback(DownloadProgress{fraction});
        }
    }
};

QString installedPath(const QString& installedModel, const PocketSphinxModelFile& file)
{
    return QDir(installedModel).filePath(QString::fromUtf8(file.installed));
}

void requireInstalledModel(const QString& installedModel)
{
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (!QFileInfo(installedPath(installedModel, file)).isReadable()) {
            throw SpeechPackageError(QStringLiteral(
                "The speech model is not installed. Install the package “pocketsphinx-en-us” and try again."));
        }
    }
}

// The variant name becomes a folder name; it must stay one.
void requirePlainName(const QString& variant)
{
    if (variant.isEmpty() || variant.contains(QLatin1Char('/')) || variant.contains(QLatin1Char('\\'))
        || variant.contains(QStringLiteral(".."))) {
        throw SpeechPackageError(QStringLiteral("“%1” is not a valid model name.").arg(variant));
    }
}

[[noreturn]] void failCopy(const QString& detail)
{
    throw SpeechPackageError(QStringLiteral("The speech model could not be copied: %1").arg(detail));
}

// Renaming must not publish a part whose bytes are still only in memory.
void finishFile(QFile& target)
{
    if (!target.flush() || ::fsync(target.handle()) != 0) {
        failCopy(target.errorString());
    }
}

void copyFile(const QString& from, const QString& to, CopyProgress& progress, const CancelFlag& cancel)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly)) {
        failCopy(source.errorString());
    }
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failCopy(target.errorString());
    }
    QByteArray block;
    while (!source.atEnd()) {
        cancel.throwIfCancelled();
        block = source.read(copyBlockBytes);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            failCopy(source.errorString());
        }
        if (target.write(block) != block.size()) {
            failCopy(target.errorString());
        }
        progress.add(block.size());
    }
    finishFile(target);
}

// Only the dictionary's entries for words of the language model are kept (see
// dictionaryForLanguageModel); the language model is read from the installed copy.
void writeDictionary(const QString& installedModel, const PocketSphinxModelFile& file, const QString& to,
                     CopyProgress& progress, const CancelFlag& cancel)
{
    cancel.throwIfCancelled();
    const QString from = installedPath(installedModel, file);
    const QByteArray kept = dictionaryForLanguageModel(
        from, QDir(installedModel).filePath(QString::fromUtf8(installedLanguageModel)));
    cancel.throwIfCancelled();
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(kept) != kept.size()) {
        failCopy(target.errorString());
    }
    finishFile(target);
    progress.add(QFileInfo(from).size());
}

// Writes one model part under a temporary name and renames it when whole.
void copyPart(const QString& installedModel, const QString& variantFolder, const QString& part,
              CopyProgress& progress, const CancelFlag& cancel)
{
    QDir folder(variantFolder);
    const QString partial = folder.filePath(part + partialSuffix);
    QDir(partial).removeRecursively();
    if (!folder.mkpath(partial)) {
        failCopy(QStringLiteral("“%1” cannot be created.").arg(partial));
    }
    try {
        for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
            if (QString::fromUtf8(file.part) != part) {
                continue;
            }
            const QString to = partial + QLatin1Char('/') + QString::fromUtf8(file.name);
            if (QString::fromUtf8(file.name) == QString::fromUtf8(dictionaryFile)) {
                writeDictionary(installedModel, file, to, progress, cancel);
            } else {
                copyFile(installedPath(installedModel, file), to, progress, cancel);
            }
        }
        if (!folder.rename(part + partialSuffix, part)) {
            failCopy(QStringLiteral("“%1” cannot be put in place.").arg(folder.filePath(part)));
        }
    } catch (...) {
        QDir(partial).removeRecursively();
        throw;
    }
}

qint64 bytesToCopy(const QString& installedModel, const QString& variantFolder)
{
    qint64 total = 0;
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (!QFileInfo::exists(QDir(variantFolder).filePath(QString::fromUtf8(file.part)))) {
            total += QFileInfo(installedPath(installedModel, file)).size();
        }
    }
    return total;
}

}  // namespace

// Waits, while staying cancellable, until no other download writes the folder.
class PocketSphinxSpeechPackage::FolderClaim {
public:
    FolderClaim(PocketSphinxSpeechPackage& package, QString folder, const CancelFlag& cancel)
        : package_(package), folder_(std::move(folder))
    {
        std::unique_lock lock(package_.mutex_);
        while (package_.foldersInUse_.count(folder_) != 0) {
            package_.released_.wait_for(lock, std::chrono::milliseconds(50));
            cancel.throwIfCancelled();
        }
        package_.foldersInUse_.insert(folder_);
    }
    ~FolderClaim()
    {
        {
            const std::lock_guard lock(package_.mutex_);
            package_.foldersInUse_.erase(folder_);
        }
        package_.released_.notify_all();
    }
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

private:
    PocketSphinxSpeechPackage& package_;
    QString folder_;
};

PocketSphinxSpeechPackage::PocketSphinxSpeechPackage(QString installedModel) : installedModel_(std::move(installedModel))
{
}

QString PocketSphinxSpeechPackage::defaultInstalledModel()
{
    return QStringLiteral("/usr/share/pocketsphinx/model/en-us");
}

QString PocketSphinxSpeechPackage::variantFolderName(const QString& variant)
{
    return QStringLiteral("openai_whisper-") + variant;
}

QString PocketSphinxSpeechPackage::download(const DownloadRequest& request, const DownloadProgressCallback& progress,
                                            const CancelFlag& cancel)
{
    requirePlainName(request.variant);
    requireInstalledModel(installedModel_);
    const QString folder = QDir::cleanPath(request.downloadBase + QStringLiteral("/models/") + request.repository
                                           + QLatin1Char('/') + variantFolderName(request.variant));
    const FolderClaim claim(*this, folder, cancel);
    if (!QDir().mkpath(folder)) {
        failCopy(QStringLiteral("“%1” cannot be created.").arg(folder));
    }

    CopyProgress copied{0, bytesToCopy(installedModel_, folder), progress};
    copied.report(0.0);
    for (const char* part : pocketSphinxParts) {
        const QString name = QString::fromUtf8(part);
        if (!QFileInfo::exists(QDir(folder).filePath(name))) {
            copyPart(installedModel_, folder, name, copied, cancel);
        }
    }
    copied.report(1.0);
    return folder;
}

std::shared_ptr<SpeechPipeline> PocketSphinxSpeechPackage::createPipeline(const PipelineConfiguration& configuration)
{
    return std::make_shared<PocketSphinxPipeline>(configuration.modelFolder);
}

}  // namespace platform::linux_
