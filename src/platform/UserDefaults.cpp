/*
 * Keeps settings as a small set of variant types in memory, with a subclass that mirrors them to a
 * JSON file. A value passes through normalized on its way in, and the typed readers convert
 * whatever type is stored, so a text or a number can answer for a flag. The JSON store loads once
 * in its constructor; from then on each change updates memory first and then rewrites the whole
 * document under the mutex. Entries that cannot be turned into a stored type wait in kept_ and are
 * written back unchanged until their key is set or removed.
 */
#include "platform/UserDefaults.h"

#include "core/ApplicationSupport.h"
#include "platform/DocumentLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace platform {

namespace {

// The leading decimal number of a text, the way the settings readers parse strings:
// blanks, an optional sign, digits, an optional fraction and exponent; nothing gives 0.
double leadingNumber(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    int end = 0;
    const int n = bytes.size();
    if (end < n && (bytes[end] == '+' || bytes[end] == '-')) {
        ++end;
    }
    bool digits = false;
    while (end < n && std::isdigit(static_cast<unsigned char>(bytes[end]))) {
        ++end;
        digits = true;
    }
    if (end < n && bytes[end] == '.') {
        ++end;
        while (end < n && std::isdigit(static_cast<unsigned char>(bytes[end]))) {
            ++end;
            digits = true;
        }
    }
    // A sign or a point alone is no number, so "-" and "." give 0.
    if (!digits) {
        return 0.0;
    }
    // The exponent is taken only when a digit follows it: "12e" stops before the "e" and gives 12,
    // while "1.5e3x" gives 1500.
    if (end < n && (bytes[end] == 'e' || bytes[end] == 'E')) {
        int e = end + 1;
        if (e < n && (bytes[e] == '+' || bytes[e] == '-')) {
            ++e;
        }
        if (e < n && std::isdigit(static_cast<unsigned char>(bytes[e]))) {
            while (e < n && std::isdigit(static_cast<unsigned char>(bytes[e]))) {
                ++e;
            }
            end = e;
        }
    }
    bool ok = false;
    const double value = QByteArray(bytes.constData(), end).toDouble(&ok);
    return ok ? value : 0.0;
}

// The leading decimal integer of a text: blanks, an optional sign and digits, the way a
// string's integer value is read (so "1e3" is 1 and "5.7" is 5); too many digits give the
// nearest limit, no digits give 0.
qint64 leadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const bool negative = i < t.size() && t[i] == u'-';
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 magnitude = 0;
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
        const int digit = t[i].unicode() - u'0';
        // Tests before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and gives the maximum; a further 8 returns the limit, which for a
        // negative text is exactly the minimum.
        if (magnitude > (kMax - digit) / 10) {
            return negative ? std::numeric_limits<qint64>::min() : kMax;
        }
        magnitude = magnitude * 10 + digit;
    }
    return negative ? -magnitude : magnitude;
}

// Drops the fraction towards zero, so -2.7 gives -2; infinities and NaN give 0.
qint64 truncatedInteger(double value)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    // Slightly below 2^63 (about 9.223e18), so the cast at the end stays in range; a double
    // outside it would make the cast undefined.
    constexpr double limit = 9.2e18;
    if (value >= limit) {
        return std::numeric_limits<qint64>::max();
    }
    if (value <= -limit) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(value);
}

// Decides by the first character after blanks, one sign and leading zeros: "yes", "T" and "007"
// are true, while "no", "-0" and "0.5" are false, the last because it stops at the point.
bool stringIsTrue(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        ++i;
    }
    while (i < t.size() && t[i] == u'0') {
        ++i;
    }
    if (i >= t.size()) {
        return false;
    }
    const QChar c = t[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// JSON has no byte type, so bytes are stored as an object with this single key and base64 text:
// "hi" becomes {"$data": "aGk="}.
const QString kDataTag = QStringLiteral("$data");

// Covers the five types that normalized lets through; anything else is Undefined, which
// writeLocked leaves out.
QJsonValue toJson(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QJsonObject{{kDataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    default:
        return QJsonValue::Undefined;
    }
}

// The inverse of toJson, except that a whole double returns as an integer: 2.0 is read back as 2,
// which doubleValue turns into 2.0 again. Null, arrays and other objects give an invalid variant,
// which load takes as the sign to keep the raw JSON.
QVariant fromJson(const QJsonValue& json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double: {
        const double d = json.toDouble();
        // Below 9.0e15 a double holds every whole number exactly (the bound is 2^53, about
        // 9.007e15), so the cast loses nothing.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15) {
            return QVariant(static_cast<qint64>(d));
        }
        return QVariant(d);
    }
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        // Exactly one key is required, so an object that has other members beside the tag is not
        // mistaken for bytes.
        if (object.size() == 1 && object.value(kDataTag).isString()) {
            return QByteArray::fromBase64(object.value(kDataTag).toString().toLatin1());
        }
        return {};
    }
    default:
        return {};
    }
}

}  // namespace

// Reduces a value to one of five stored types, so the readers and toJson need no other cases. An
// unsupported type gives an invalid variant, which setObject treats as a removal.
QVariant UserDefaults::normalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort:
        return QVariant(value.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return QVariant(static_cast<qint64>(value.toULongLong()));
    case QMetaType::Float:
        return QVariant(value.toDouble());
    default:
        return {};
    }
}

// A missing key comes back as an invalid variant and takes the default branch, as do bytes; the
// other readers work the same way.
bool UserDefaults::boolValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString:
        return stringIsTrue(v.toString());
    default:
        return false;
    }
}

qint64 UserDefaults::integerValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return truncatedInteger(v.toDouble());
    case QMetaType::QString:
        return leadingInteger(v.toString());
    default:
        return 0;
    }
}

double UserDefaults::doubleValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        return static_cast<double>(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return leadingNumber(v.toString());
    default:
        return 0.0;
    }
}

// Flags read as "1" or "0", and doubles use the fewest digits that read back to the same value, so
// 0.1 gives "0.1". Bytes are not turned into text.
std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return QString::number(v.toBool() ? 1 : 0);
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray) {
        return v.toByteArray();
    }
    return std::nullopt;
}

QVariant MemoryUserDefaults::object(const QString& key) const
{
    std::lock_guard lock(mutex_);
    return values_.value(key);
}

// Setting an invalid or unsupported value removes the key, so values_ never gains an invalid entry
// here.
void MemoryUserDefaults::setObject(const QString& key, const QVariant& value)
{
    const QVariant stored = normalized(value);
    std::lock_guard lock(mutex_);
    if (stored.isValid()) {
        values_.insert(key, stored);
    } else {
        values_.remove(key);
    }
}

void MemoryUserDefaults::remove(const QString& key)
{
    std::lock_guard lock(mutex_);
    values_.remove(key);
}

JsonFileUserDefaults::JsonFileUserDefaults(QString path) : path_(std::move(path))
{
    closeFolderToOthers(QFileInfo(path_).absolutePath());
    load();
}

QString JsonFileUserDefaults::standardPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(folder).filePath(QStringLiteral("settings.json"));
}

// The base call locks and releases the mutex itself, so it must come before the lock taken here.
void JsonFileUserDefaults::setObject(const QString& key, const QVariant& value)
{
    MemoryUserDefaults::setObject(key, value);
    std::lock_guard lock(mutex_);
    // Without this, a removed or unsupported value would let the old raw entry return to the file
    // with the next write.
    kept_.remove(key);
    writeLocked();
}

void JsonFileUserDefaults::remove(const QString& key)
{
    MemoryUserDefaults::remove(key);
    std::lock_guard lock(mutex_);
    kept_.remove(key);
    writeLocked();
}

namespace {

// The same test load applies, so a document that load could not use is also the one judged corrupt
// before a save.
bool isSettingsDocument(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).isObject();
}

}  // namespace

// A file that is absent or holds no JSON object leaves the store empty, and load itself writes
// nothing.
void JsonFileUserDefaults::load()
{
    const auto bytes = readDocumentFile(path_);
    if (!bytes) {
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject()) {
        return;
    }
    const QJsonObject root = document.object();
    std::lock_guard lock(mutex_);
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QVariant value = fromJson(it.value());
        if (value.isValid()) {
            values_.insert(it.key(), value);
        } else {
            kept_.insert(it.key(), it.value());
        }
    }
}

// The caller must hold mutex_, since both maps are read here. Stored values are laid over the kept
// entries, so a stored value wins for its key.
void JsonFileUserDefaults::writeLocked() const
{
    QJsonObject root = kept_;
    for (auto it = values_.begin(); it != values_.end(); ++it) {
        const QJsonValue json = toJson(it.value());
        if (!json.isUndefined()) {
            root.insert(it.key(), json);
        }
    }
    // A failed write is logged; memory stays the truth for this run, and the next change writes
    // everything again.
    try {
        // The corruption check runs before the write, because the write puts the new document at
        // the same path.
        DocumentLog::guardSave(path_, [&] {
            DocumentLog::setAsideIfCorrupt(path_, QStringLiteral("settings.corrupt"), isSettingsDocument,
                                           QDateTime::currentDateTimeUtc());
            writeDocumentAtomically(path_, encodeDocument(root));
        });
    } catch (const DocumentError&) {
    }
}

}  // namespace platform
