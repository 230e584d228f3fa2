#include "platform/linux/PocketSphinxSpeechPackage.h"

#include "core/ApplicationSupport.h"
#include "platform/Log.h"
#include "platform/linux/PocketSphinxDictionary.h"
#include "platform/linux/PocketSphinxModelLayout.h"
#include "platform/linux/PocketSphinxModelRecord.h"
#include "platform/linux/PocketSphinxPipeline.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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

const Logger& log()
{
    static const Logger logger("models");
    return logger;
}

// Whatever stands at the path goes: a folder with its contents, a file, a link (not what it
// points to).
void removeItem(const QString& path)
{
    const QFileInfo item(path);
    if (item.isDir() && !item.isSymLink()) {
        QDir(path).removeRecursively();
    } else if (item.exists() || item.isSymLink()) {
        QFile::remove(path);
    }
}

// How a model file differs from what the download wrote, for the log.
QString differenceOf(const QString& variantFolder, const QString& path, const PocketSphinxModelRecord::File* recorded,
                     const std::optional<PocketSphinxModelRecord::File>& measured)
{
    const QFileInfo file(QDir(variantFolder).filePath(path));
    if (recorded == nullptr) {
        return QStringLiteral("“%1” is not in the record of its download").arg(path);
    }
    if (!file.exists() && !file.isSymLink()) {
        return QStringLiteral("“%1” is missing").arg(path);
    }
    if (!measured) {
        return QStringLiteral("“%1” is not a readable regular file").arg(path);
    }
    if (measured->size != recorded->size) {
        return QStringLiteral("“%1” has %2 bytes instead of %3").arg(path).arg(measured->size).arg(recorded->size);
    }
    return QStringLiteral("“%1” differs in content from its download").arg(path);
}

// Each copied file's bytes pass through here on their way to the disk, so that the record holds
// what was written rather than what a second read found.
class RecordedWriter {
public:
    RecordedWriter(const QString& partialFolder, const char* part, const char* name)
        : path_(modelFilePath(part, name)), file_(partialFolder + QLatin1Char('/') + QString::fromUtf8(name))
    {
    }
    void write(const QByteArray& block)
    {
        file_.write(block);
        hash_.addData(block);
        size_ += block.size();
    }
    // Synced before the part is renamed into place: a name must not publish bytes still in memory.
    PocketSphinxModelRecord::File commit()
    {
        file_.commit();
        return {path_, size_, hash_.result()};
    }

private:
    QString path_;
    AtomicFileWriter file_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qint64 size_ = 0;
};

void copyFile(const QString& from, RecordedWriter& target, CopyProgress& progress, const CancelFlag& cancel)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        failCopy(source.errorString());
    }
    while (!source.atEnd()) {
        cancel.throwIfCancelled();
        const QByteArray block = source.read(copyBlockBytes);
        if (block.isEmpty() && source.error() != QFileDevice::NoError) {
            failCopy(source.errorString());
        }
        target.write(block);
        progress.add(block.size());
    }
}

// Only the dictionary's entries for words of the language model are kept (see
// dictionaryForLanguageModel); the language model is read from the installed copy.
void writeDictionary(const QString& installedModel, const PocketSphinxModelFile& file, RecordedWriter& target,
                     CopyProgress& progress, const CancelFlag& cancel)
{
    cancel.throwIfCancelled();
    const QString from = installedPath(installedModel, file);
    const QByteArray kept = dictionaryForLanguageModel(
        from, QDir(installedModel).filePath(QString::fromUtf8(installedLanguageModel)));
    cancel.throwIfCancelled();
    target.write(kept);
    progress.add(QFileInfo(from).size());
}

// Writes one model part under a temporary name and puts it in place of whatever stood there
// when whole; returns what it wrote.
std::vector<PocketSphinxModelRecord::File> copyPart(const QString& installedModel, const QString& variantFolder,
                                                    const QString& part, CopyProgress& progress,
                                                    const CancelFlag& cancel)
{
    QDir folder(variantFolder);
    const QString partial = folder.filePath(part + partialSuffix);
    removeItem(partial);
    if (!folder.mkpath(partial)) {
        failCopy(QStringLiteral("“%1” cannot be created.").arg(partial));
    }
    std::vector<PocketSphinxModelRecord::File> written;
    try {
        for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
            if (QString::fromUtf8(file.part) != part) {
                continue;
            }
            RecordedWriter target(partial, file.part, file.name);
            if (QString::fromUtf8(file.name) == QString::fromUtf8(dictionaryFile)) {
                writeDictionary(installedModel, file, target, progress, cancel);
            } else {
                copyFile(installedPath(installedModel, file), target, progress, cancel);
            }
            written.push_back(target.commit());
        }
        // A damaged part of an earlier download goes whole.
        const QString placed = folder.filePath(part);
        removeItem(placed);
        if (!folder.rename(part + partialSuffix, part)) {
            failCopy(QStringLiteral("“%1” cannot be put in place.").arg(placed));
        }
    } catch (const DocumentError& error) {
        QDir(partial).removeRecursively();
        failCopy(error.errorDescription());
    } catch (...) {
        QDir(partial).removeRecursively();
        throw;
    }
    return written;
}

// The files of a part as the record has them, when every one of them still matches it, size
// and hash; none otherwise, with how the first file that does not match differs.
std::optional<std::vector<PocketSphinxModelRecord::File>> intactPart(
    const QString& variantFolder, const QString& part, const std::optional<PocketSphinxModelRecord>& record,
    const CancelFlag& cancel, QString& difference)
{
    if (!record) {
        return std::nullopt;
    }
    std::vector<PocketSphinxModelRecord::File> files;
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (QString::fromUtf8(file.part) != part) {
            continue;
        }
        cancel.throwIfCancelled();
        const PocketSphinxModelRecord::File* recorded = record->find(modelFilePath(file.part, file.name));
        const auto measured = measureFile(variantFolder, modelFilePath(file.part, file.name));
        if (recorded == nullptr || !measured || *measured != *recorded) {
            difference = differenceOf(variantFolder, modelFilePath(file.part, file.name), recorded, measured);
            return std::nullopt;
        }
        files.push_back(*measured);
    }
    return files;
}

qint64 installedBytesOf(const QString& installedModel, const QStringList& parts)
{
    qint64 total = 0;
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (parts.contains(QString::fromUtf8(file.part))) {
            total += QFileInfo(installedPath(installedModel, file)).size();
        }
    }
    return total;
}

// The recognizer ends the process on some damaged files (a segmentation fault on a damaged
// "mdef", exit() on a damaged "sendump"), so each file is compared with what the download wrote
// before the recognizer opens it.
void requireRecordedFiles(const QString& folder)
{
    const QString name = QDir(folder).dirName();
    const auto record = PocketSphinxModelRecord::read(folder);
    if (!record) {
        throw DamagedModelError(
            QStringLiteral("The speech model in “%1” has no record of its download.").arg(name));
    }
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        const QString path = modelFilePath(file.part, file.name);
        const auto measured = measureFile(folder, path);
        if (!measured || *measured != *record->find(path)) {
            throw DamagedModelError(
                QStringLiteral("The speech model in “%1” is damaged: “%2” differs from its download.")
                    .arg(name, path));
        }
    }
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
    // What stands in the folder's place (a file, a link to nothing) is damage like a damaged part.
    QString firstDifference;
    const QFileInfo placed(folder);
    if ((placed.exists() || placed.isSymLink()) && !placed.isDir()) {
        removeItem(folder);
        firstDifference = QStringLiteral("“%1” was not a folder").arg(placed.fileName());
    }
    if (!QDir().mkpath(folder)) {
        failCopy(QStringLiteral("“%1” cannot be created.").arg(folder));
    }

    // What an earlier download left whole stays; every other part is copied again.
    const std::optional<PocketSphinxModelRecord> earlier = PocketSphinxModelRecord::read(folder);
    PocketSphinxModelRecord record;
    QStringList toCopy;
    for (const char* part : pocketSphinxParts) {
        QString difference;
        if (auto kept = intactPart(folder, QString::fromUtf8(part), earlier, cancel, difference)) {
            record.files.insert(record.files.end(), kept->begin(), kept->end());
        } else {
            toCopy << QString::fromUtf8(part);
            if (firstDifference.isEmpty()) {
                firstDifference = difference;
            }
        }
    }
    // A folder that holds nothing yet is a first download; anything else it held is repaired.
    if (firstDifference.isEmpty() && !earlier
        && !QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        firstDifference = QStringLiteral("it has no readable record of a finished download");
    }
    if (!firstDifference.isEmpty() && !toCopy.isEmpty()) {
        log().error("model %{public}s is repaired: %{public}s; copying again %{public}s", request.variant,
                    firstDifference, toCopy.join(QStringLiteral(", ")));
    }
    CopyProgress copied{0, installedBytesOf(installedModel_, toCopy), progress};
    copied.report(0.0);
    for (const QString& part : toCopy) {
        const auto written = copyPart(installedModel_, folder, part, copied, cancel);
        record.files.insert(record.files.end(), written.begin(), written.end());
    }
    // Last: until the record is there, the folder does not count as downloaded.
    record.write(folder);
    copied.report(1.0);
    return folder;
}

bool PocketSphinxSpeechPackage::isIntactVariantFolder(const QString& folder) const
{
    const auto record = PocketSphinxModelRecord::read(folder);
    return record && sizesMatch(folder, *record);
}

std::shared_ptr<SpeechPipeline> PocketSphinxSpeechPackage::createPipeline(const PipelineConfiguration& configuration)
{
    requireRecordedFiles(configuration.modelFolder);
    return std::make_shared<PocketSphinxPipeline>(configuration.modelFolder);
}

}  // namespace platform::linux_
