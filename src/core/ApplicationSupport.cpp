#include "core/ApplicationSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kFolderName = QStringLiteral("com.orvendale.kib");
constexpr qint64 readBlockBytes = qint64(1) << 20;

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

bool entryExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString firstFreeName(const QString& base, const QStringList& taken)
{
    QString candidate = base + QStringLiteral(".json");
    for (int counter = 2; taken.contains(candidate); ++counter) {
        candidate = base + QLatin1Char('-') + QString::number(counter) + QStringLiteral(".json");
    }
    return candidate;
}

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

FileSignature signatureOf(const struct stat& status)
{
    return FileSignature{quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
                         qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                         qint64(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

// Moves whatever is at `from` (a file, a folder, a link, a device node) to a name in the same
// folder by renaming it, never by copying, and never replaces anything there.
void moveAside(const QString& from, const QString& to)
{
    const auto failure = [&](const QString& reason) {
        return DocumentError(
            QStringLiteral("Could not move “%1” aside to “%2”: %3").arg(fileNameOf(from), fileNameOf(to), reason));
    };
    if (entryExists(to)) {
        throw failure(QStringLiteral("an item with that name already exists."));
    }
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // A file system that cannot refuse to replace: the test above stands in for it.
    if ((errno == EINVAL || errno == ENOSYS) && ::rename(source.constData(), target.constData()) == 0) {
        return;
    }
    throw failure(errno == EEXIST ? QStringLiteral("an item with that name already exists.") : systemErrorText(errno));
}

// A regular file of this user's (a link is left alone) loses the group's and others' rights:
// the documents hold what the user said.
void closeFileToOthers(int folderFd, const char* name)
{
    struct stat status {};
    if (::fstatat(folderFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 077) != 0 && status.st_uid == ::geteuid()) {
        ::fchmodat(folderFd, name, status.st_mode & 0600, 0);
    }
}

void closeFileToOthers(const QString& path)
{
    closeFileToOthers(AT_FDCWD, QFile::encodeName(path).constData());
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// A table rather than comparisons: the digits of random identifiers defeat branch prediction.
constexpr std::array<qint8, 128> kHexDigitValues = [] {
    std::array<qint8, 128> values{};
    values.fill(-1);
    for (int i = 0; i < 10; ++i) {
        values[size_t('0' + i)] = qint8(i);
    }
    for (int i = 0; i < 6; ++i) {
        values[size_t('a' + i)] = qint8(10 + i);
        values[size_t('A' + i)] = qint8(10 + i);
    }
    return values;
}();

int hexDigitValue(char32_t c)
{
    return c < kHexDigitValues.size() ? kHexDigitValues[c] : -1;
}

// The strict readers work on UTF-16 or UTF-8 code units alike: they accept only ASCII.
template <typename Unit>
std::optional<QDateTime> iso8601FromUnits(const Unit* text, qsizetype size)
{
    // yyyy-MM-ddTHH:mm:ssZ
    if (size != 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':' || text[19] != u'Z') {
        return std::nullopt;
    }
    // Read digit by digit: a load reads one of these for every history entry.
    const auto number = [text](qsizetype at, qsizetype digits) {
        int value = 0;
        for (qsizetype i = at; i < at + digits; ++i) {
            const char32_t c = text[i];
            if (c < U'0' || c > U'9') {
                return -1;
            }
            value = value * 10 + int(c - U'0');
        }
        return value;
    };
    const std::array<int, 6> numbers = {number(0, 4),  number(5, 2),  number(8, 2),
                                        number(11, 2), number(14, 2), number(17, 2)};
    if (std::any_of(numbers.begin(), numbers.end(), [](int n) { return n < 0; })) {
        return std::nullopt;
    }
    const QDate date(numbers[0], numbers[1], numbers[2]);
    const QTime time(numbers[3], numbers[4], numbers[5]);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

template <typename Unit>
std::optional<QUuid> uuidFromUnits(const Unit* units, qsizetype size)
{
    if (size != 36) {
        return std::nullopt;
    }
    // Decoded while it is checked: a load reads one of these for every history entry.
    if (units[8] != u'-' || units[13] != u'-' || units[18] != u'-' || units[23] != u'-') {
        return std::nullopt;
    }
    static constexpr std::array<int, 16> byteStarts = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    std::array<char, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigitValue(units[byteStarts[i]]);
        const int low = hexDigitValue(units[byteStarts[i] + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = char(high << 4 | low);
    }
    // The canonical text spells the identifier's bytes in order.
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

}  // namespace

QString applicationSupportFolder(bool create)
{
    return applicationSupportFolderIn(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), create);
}

QString applicationSupportFolderIn(const QString& dataFolder, bool create)
{
    const QString parent = dataFolder.isEmpty()
                               ? QDir(QDir::homePath()).filePath(QStringLiteral("Library/Application Support"))
                               : dataFolder;
    const QString folder = QDir(parent).filePath(kFolderName);
    if (create) {
        makePrivateFolder(folder);
        closeFolderToOthers(folder);
    }
    return folder;
}

QString corruptBackupStamp(const QDateTime& date)
{
    // QDateTime's own formatting is in the C locale on the Gregorian calendar.
    return date.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QStringList folderEntryNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::optional<QString> quarantineIfCorrupt(const QString& path, const QString& stem,
                                           const std::function<bool(const QByteArray&)>& decodes,
                                           const QDateTime& now)
{
    return quarantineIfCorrupt(path, stem, decodes, now, folderEntryNames);
}

std::optional<QString> quarantineIfCorrupt(const QString& path, const QString& stem,
                                           const std::function<bool(const QByteArray&)>& decodes,
                                           const QDateTime& now,
                                           const std::function<QStringList(const QString& folder)>& listFolder,
                                           const std::optional<FileSignature>& knownValid)
{
    if (!QFileInfo::exists(path)) {
        return std::nullopt;
    }
    // A large history costs a noticeable moment to read again; a file that is still the one last
    // written or read is valid without that.
    if (knownValid && fileSignature(path) == knownValid) {
        return std::nullopt;
    }
    if (const auto bytes = readDocumentFile(path); bytes && decodes(*bytes)) {
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QString base = stem + QLatin1Char('-') + corruptBackupStamp(now);
    const QString name = firstFreeName(base, listFolder(folder));
    const QString target = QDir(folder).filePath(name);
    moveAside(path, target);
    // The copy keeps whatever mode the damaged file had; it is the user's words all the same.
    closeFileToOthers(target);
    return name;
}

std::optional<FileSignature> fileSignature(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return signatureOf(status);
}

bool readRegularFile(const QString& path, qint64 limit, const std::function<void(const FileSignature&)>& opened,
                     const std::function<void(QByteArrayView block)>& consume)
{
    // Non-blocking, so that a FIFO at the path does not wait for a writer; a regular file reads
    // the same either way.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > limit) {
        return false;
    }
    opened(signatureOf(status));
    QByteArray block(qsizetype(readBlockBytes), Qt::Uninitialized);
    // The file may grow while it is read: the limit holds whatever its size was at the start.
    for (qint64 total = 0;;) {
        const ssize_t got = ::read(fd, block.data(), size_t(block.size()));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || (total += got) > limit) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        consume(QByteArrayView(block.constData(), got));
    }
}

std::optional<DocumentFile> readDocument(const QString& path)
{
    DocumentFile document;
    const bool read = readRegularFile(
        path, kMaxDocumentBytes,
        [&](const FileSignature& signature) {
            document.signature = signature;
            document.bytes.reserve(qsizetype(signature.size));
        },
        [&](QByteArrayView block) { document.bytes.append(block); });
    if (!read) {
        return std::nullopt;
    }
    return document;
}

std::optional<QByteArray> readDocumentFile(const QString& path)
{
    auto document = readDocument(path);
    if (!document) {
        return std::nullopt;
    }
    return std::move(document->bytes);
}

bool makePrivateFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return QDir().mkpath(QFileInfo(folder).absolutePath()) && ::mkdir(path.constData(), 0700) == 0;
    }
    struct stat status {};
    return errno == EEXIST && ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

void closeFolderToOthers(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 077) != 0
        && status.st_uid == ::geteuid()) {
        ::chmod(path.constData(), status.st_mode & 0700);
    }
    // The documents in it too: one the application has not written since, and a set-aside
    // copy, keep the mode they were made with.
    const int folderFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) {
        return;
    }
    DIR* entries = ::fdopendir(folderFd);
    if (!entries) {
        ::close(folderFd);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) {
            closeFileToOthers(folderFd, entry->d_name);
        }
    }
    ::closedir(entries);
}

AtomicFileWriter::AtomicFileWriter(QString path) : path_(std::move(path))
{
    const QFileInfo info(path_);
    const QString folder = info.absolutePath();
    if (!makePrivateFolder(folder)) {
        throw DocumentError(QStringLiteral("Could not create the folder “%1”.").arg(folder));
    }
    // Unnamed until the commit, so that a process that dies while writing leaves nothing behind.
    fd_ = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        return;
    }
    // Not every file system has unnamed files: a hidden temporary name instead.
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QLatin1Char('.') + info.fileName())) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        fail(QStringLiteral("create"), errno);
    }
    temporaryPath_ = QFile::decodeName(pattern);
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    if (!temporaryPath_.isEmpty()) {
        ::unlink(QFile::encodeName(temporaryPath_).constData());
        temporaryPath_.clear();
    }
}

void AtomicFileWriter::fail(const QString& step, int error)
{
    discard();
    throw DocumentError(
        QStringLiteral("Could not write “%1” (%2): %3").arg(fileNameOf(path_), step, systemErrorText(error)));
}

void AtomicFileWriter::write(const char* data, qint64 size)
{
    if (fd_ < 0) {
        throw DocumentError(QStringLiteral("Could not write “%1”: it is already closed.").arg(fileNameOf(path_)));
    }
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            fail(QStringLiteral("write"), written < 0 ? errno : ENOSPC);
        }
        data += written;
        size -= written;
    }
}

FileSignature AtomicFileWriter::commit()
{
    if (fd_ < 0) {
        throw DocumentError(QStringLiteral("Could not write “%1”: it is already closed.").arg(fileNameOf(path_)));
    }
    // The name must never point at bytes that are still only in memory.
    if (::fsync(fd_) != 0) {
        fail(QStringLiteral("sync"), errno);
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (temporaryPath_.isEmpty()) {
        const QString named = QDir(folder).filePath(
            QStringLiteral(".%1.%2").arg(fileNameOf(path_), QUuid::createUuid().toString(QUuid::Id128)));
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(named).constData(), AT_SYMLINK_FOLLOW)
            != 0) {
            fail(QStringLiteral("link"), errno);
        }
        temporaryPath_ = named;
    }
    if (::rename(QFile::encodeName(temporaryPath_).constData(), QFile::encodeName(path_).constData()) != 0) {
        fail(QStringLiteral("rename"), errno);
    }
    temporaryPath_.clear();
    // Taken after the rename, which changes the file's status time.
    struct stat status {};
    ::fstat(fd_, &status);
    // The bytes are synced and in place: a close that fails cannot take them back.
    ::close(std::exchange(fd_, -1));
    // Without this the new name may reach the disk later than the bytes; nothing is lost by it.
    syncFolder(folder);
    return signatureOf(status);
}

FileSignature writeDocumentAtomically(const QString& path, const QByteArray& bytes)
{
    AtomicFileWriter file(path);
    file.write(bytes);
    return file.commit();
}

QByteArray encodeDocument(const QJsonValue& document)
{
    // QJsonObject keeps its members sorted by key, which gives the ascending order on output.
    if (document.isObject()) {
        return QJsonDocument(document.toObject()).toJson(QJsonDocument::Indented);
    }
    if (document.isArray()) {
        return QJsonDocument(document.toArray()).toJson(QJsonDocument::Indented);
    }
    throw DocumentError(QStringLiteral("Only an object or an array can be written as a document."));
}

QString iso8601Text(const QDateTime& date)
{
    char text[20];
    if (!iso8601Chars(date, text)) {
        return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    }
    return QString::fromLatin1(text, 20);
}

bool iso8601Chars(const QDateTime& date, char* text)
{
    // Formatted by hand for the years people live in: the history writes hundreds of these on
    // every save, and QDateTime::toString costs more than the rest of an entry together.
    const QDateTime utc = date.toUTC();
    int year = 0;
    int month = 0;
    int day = 0;
    utc.date().getDate(&year, &month, &day);  // 0 for an invalid date
    if (year < 1 || year > 9999) {
        return false;
    }
    const QTime time = utc.time();
    std::memcpy(text, "0000-00-00T00:00:00Z", 20);
    auto put = [text](int at, int digits, int value) {
        for (int i = digits - 1; i >= 0; --i, value /= 10) {
            text[at + i] = char('0' + value % 10);
        }
    };
    put(0, 4, year);
    put(5, 2, month);
    put(8, 2, day);
    put(11, 2, time.hour());
    put(14, 2, time.minute());
    put(17, 2, time.second());
    return true;
}

std::optional<QDateTime> parseIso8601Strict(const QString& text)
{
    return iso8601FromUnits(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

std::optional<QDateTime> parseIso8601Strict(QUtf8StringView text)
{
    // Every character of the form is ASCII, and no byte of a longer UTF-8 sequence is.
    return iso8601FromUnits(text.data(), text.size());
}

QString uuidText(const QUuid& uuid)
{
    char text[36];
    uuidChars(uuid, text);
    return QString::fromLatin1(text, 36);
}

void uuidChars(const QUuid& uuid, char* text)
{
    // Spelled out directly: every save writes one for each history entry.
    static const char digits[] = "0123456789ABCDEF";
    char* out = text;
    const auto put = [&out](quint64 value, int hexDigits) {
        for (int i = hexDigits - 1; i >= 0; --i) {
            out[i] = digits[value & 0xf];
            value >>= 4;
        }
        out += hexDigits;
    };
    const auto hyphen = [&out] { *out++ = '-'; };
    put(uuid.data1, 8);
    hyphen();
    put(uuid.data2, 4);
    hyphen();
    put(uuid.data3, 4);
    hyphen();
    put(quint64(uuid.data4[0]) << 8 | uuid.data4[1], 4);
    hyphen();
    quint64 node = 0;
    for (int i = 2; i < 8; ++i) {
        node = node << 8 | uuid.data4[i];
    }
    put(node, 12);
}

std::optional<QUuid> parseUuid(const QString& text)
{
    return uuidFromUnits(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
}

std::optional<QUuid> parseUuid(QUtf8StringView text)
{
    return uuidFromUnits(text.data(), text.size());
}

std::optional<int> jsonInteger(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    return wholeNumberAsInt(value.toDouble());
}

std::optional<int> wholeNumberAsInt(double number)
{
    if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return int(number);
}
