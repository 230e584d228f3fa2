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
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace {

const QString kFolderName = QStringLiteral("com.orvendale.kib");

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

// Moves a file or folder to a name in the same folder, refusing to replace anything there.
void moveAside(const QString& from, const QString& to)
{
    const auto failure = [&](const QString& reason) {
        return DocumentError(
            QStringLiteral("Could not move “%1” aside to “%2”: %3").arg(fileNameOf(from), fileNameOf(to), reason));
    };
    if (entryExists(to)) {
        throw failure(QStringLiteral("an item with that name already exists."));
    }
    const QFileInfo source(from);
    if (source.isDir() && !source.isSymLink()) {
        if (!QDir().rename(from, to)) {
            throw failure(QStringLiteral("the folder could not be renamed."));
        }
        return;
    }
    QFile file(from);
    if (!file.rename(to)) {
        throw failure(file.errorString());
    }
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
        QDir().mkpath(folder);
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

void quarantineIfCorrupt(const QString& path, const QString& stem,
                         const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now)
{
    quarantineIfCorrupt(path, stem, decodes, now, folderEntryNames);
}

void quarantineIfCorrupt(const QString& path, const QString& stem,
                         const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now,
                         const std::function<QStringList(const QString& folder)>& listFolder)
{
    if (!QFileInfo::exists(path)) {
        return;
    }
    if (const auto bytes = readDocumentFile(path); bytes && decodes(*bytes)) {
        return;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const QString base = stem + QLatin1Char('-') + corruptBackupStamp(now);
    const QString target = QDir(folder).filePath(firstFreeName(base, listFolder(folder)));
    moveAside(path, target);
}

std::optional<QByteArray> readDocumentFile(const QString& path)
{
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

void writeDocumentAtomically(const QString& path, const QByteArray& bytes)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw DocumentError(QStringLiteral("Could not create the folder “%1”.").arg(folder));
    }
    // QSaveFile writes a temporary file beside the document, syncs it and renames it over the
    // old one only when everything was written.
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw DocumentError(QStringLiteral("Could not write “%1”: %2").arg(fileNameOf(path), reason));
    }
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
