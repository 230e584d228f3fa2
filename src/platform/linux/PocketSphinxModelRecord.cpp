/*
 * Turns the record of a downloaded model into JSON and back, and checks a variant folder against
 * it. Paths relative to the variant folder tie the parts together: the layout table yields them
 * through modelFilePath, the record stores them, and find looks them up. A size check needs only
 * file status, while measureFile reads the content and returns an entry that can be compared with
 * a recorded one.
 */
#include "platform/linux/PocketSphinxModelRecord.h"

#include "core/ApplicationSupport.h"
#include "platform/SpeechPackage.h"
#include "platform/linux/PocketSphinxModelLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::linux_ {

namespace {

std::optional<qint64> byteCount(const QJsonValue& value)
{
    // JSON numbers arrive as doubles. The upper bound lies just below 2^53 (about 9.007e15), so
    // each whole number let through is exact and the cast loses nothing; 12.5 is refused because
    // its floor is 12.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > 9.0e15 || number != std::floor(number)) {
        return std::nullopt;
    }
    return qint64(number);
}

bool statusOfRegularFile(const QString& path, struct stat& status)
{
    // stat follows symbolic links, so a link to a regular file passes; a directory or a pipe does
    // not.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

QString modelFilePath(const char* part, const char* name)
{
    return QString::fromUtf8(part) + QLatin1Char('/') + QString::fromUtf8(name);
}

QString PocketSphinxModelRecord::pathFor(const QString& variantFolder)
{
    // cleanPath drops a trailing slash, which would leave fileName empty: "/m/repo/small/" gives
    // "/m/repo/.cache/huggingface/download/small.metadata".
    const QFileInfo folder(QDir::cleanPath(variantFolder));
    return QDir(folder.absolutePath())
        .filePath(QStringLiteral(".cache/huggingface/download/") + folder.fileName() + QStringLiteral(".metadata"));
}

const PocketSphinxModelRecord::File* PocketSphinxModelRecord::find(const QString& path) const
{
    // The result points into files, so it is valid only until that vector changes or the record
    // goes away.
    const auto it = std::find_if(files.begin(), files.end(), [&](const File& file) { return file.path == path; });
    return it == files.end() ? nullptr : &*it;
}

std::optional<PocketSphinxModelRecord> PocketSphinxModelRecord::read(const QString& variantFolder)
{
    const auto bytes = readDocumentFile(pathFor(variantFolder));
    if (!bytes) {
        return std::nullopt;
    }
    PocketSphinxModelRecord record;
    // Malformed JSON, or a missing list, ends up as an empty array here; the completeness check
    // below then refuses it.
    for (const QJsonValue& value : QJsonDocument::fromJson(*bytes).object().value(QStringLiteral("files")).toArray()) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("path")).toString();
        const std::optional<qint64> size = byteCount(file.value(QStringLiteral("size")));
        const QByteArray sha256 = QByteArray::fromHex(file.value(QStringLiteral("sha256")).toString().toLatin1());
        // One bad entry voids the whole record. A SHA-256 is 64 hex digits, hence 32 bytes.
        if (path.isEmpty() || !size || sha256.size() != 32) {
            return std::nullopt;
        }
        record.files.push_back({path, *size, sha256});
    }
    const bool complete = std::all_of(pocketSphinxModelFiles.begin(), pocketSphinxModelFiles.end(),
                                      [&](const PocketSphinxModelFile& file) {
                                          return record.find(modelFilePath(file.part, file.name)) != nullptr;
                                      });
    if (!complete) {
        return std::nullopt;
    }
    return record;
}

void PocketSphinxModelRecord::write(const QString& variantFolder) const
{
    QJsonArray list;
    for (const File& file : files) {
        // JSON has no 64-bit integer type here: the size goes out as a double, which byteCount
        // reads back.
        list.append(QJsonObject{{QStringLiteral("path"), file.path},
                                {QStringLiteral("sha256"), QString::fromLatin1(file.sha256.toHex())},
                                {QStringLiteral("size"), double(file.size)}});
    }
    try {
        writeDocumentAtomically(pathFor(variantFolder), encodeDocument(QJsonObject{{QStringLiteral("files"), list}}));
    } catch (const DocumentError& error) {
        // Callers get the one error type that the header promises.
        throw SpeechPackageError(
            QStringLiteral("The speech model could not be copied: %1").arg(error.errorDescription()));
    }
}

bool sizesMatch(const QString& variantFolder, const PocketSphinxModelRecord& record)
{
    const QDir folder(variantFolder);
    return std::all_of(pocketSphinxModelFiles.begin(), pocketSphinxModelFiles.end(),
                       [&](const PocketSphinxModelFile& model) {
                           const QString path = modelFilePath(model.part, model.name);
                           const PocketSphinxModelRecord::File* file = record.find(path);
                           struct stat status {};
                           // The null test must come first, since the last comparison reads
                           // through the pointer. A file altered without a change of length still
                           // passes.
                           return file != nullptr && statusOfRegularFile(folder.filePath(path), status)
                               && qint64(status.st_size) == file->size;
                       });
}

std::optional<PocketSphinxModelRecord::File> measureFile(const QString& variantFolder, const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 size = 0;
    const bool read = readRegularFile(
        QDir(variantFolder).filePath(path), std::numeric_limits<qint64>::max(), [](const FileSignature&) {},
        [&](QByteArrayView block) {
            // Hash and size grow from the same blocks, so both describe the same bytes, and the
            // file need not be in memory at once.
            hash.addData(block);
            size += block.size();
        });
    if (!read) {
        return std::nullopt;
    }
    return PocketSphinxModelRecord::File{path, size, hash.result()};
}

}  // namespace platform::linux_
