/*
 * Creates, searches and reads back the entries of the transcript history. New entries and entries
 * read from JSON pass their app texts through the same trimming, so a blank name becomes none on
 * either road. Reading is all or nothing: a value of the wrong type rejects its entry, while the
 * optional values may be missing or null and are then defaulted or recomputed. Search compares
 * case-folded copies and leaves the entries themselves as they are.
 */
#include "dictation/HistoryEntry.h"

#include "dictation/ApplicationSupport.h"
#include "dictation/SpeechChecks.h"

#include <QJsonValue>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>

namespace {

// Names and identifiers of other applications count only when something is left of them.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString caseFolded(const QString& text)
{
    icu::UnicodeString icuText(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    // Folding, unlike lower-casing, also unites spellings of different length: "Straße" and
    // "STRASSE" both become "strasse".
    icuText.foldCase(U_FOLD_CASE_DEFAULT);
    // The length is passed along because getBuffer() does not promise a terminating null.
    return QString(reinterpret_cast<const QChar*>(icuText.getBuffer()), icuText.length());
}

bool containsFolded(const std::optional<QString>& field, const QString& foldedQuery)
{
    return field && caseFolded(*field).contains(foldedQuery);
}

// Absent or null gives none; a string gives its trimmed text; anything else fails the entry.
bool readOptionalAppText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = trimmedOrNone(value.toString());
    return true;
}


}  // namespace

HistoryEntry HistoryEntry::make(const QString& text, const std::optional<QString>& appName,
                                const std::optional<QString>& appBundleID, double seconds, const QDateTime& now)
{
    // The leading colons reach the free function; inside the class the plain name means the member
    // wordCount.
    return {QUuid::createUuid(), text, now, seconds, ::wordCount(text), trimmedOrNone(appName),
            trimmedOrNone(appBundleID)};
}

QList<HistoryEntry> HistoryEntry::search(const QList<HistoryEntry>& entries, const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return entries;
    }
    // Folded once before the loop; the fields are folded for each entry, and both sides need the
    // same folding for contains() to ignore case.
    const QString folded = caseFolded(trimmed);
    QList<HistoryEntry> found;
    for (const HistoryEntry& entry : entries) {
        if (caseFolded(entry.text).contains(folded) || containsFolded(entry.appName, folded) ||
            containsFolded(entry.appBundleID, folded)) {
            found.append(entry);
        }
    }
    return found;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue text = object.value(QLatin1String("text"));
    const QJsonValue createdAt = object.value(QLatin1String("createdAt"));
    if (!id.isString() || !text.isString() || !createdAt.isString()) {
        return std::nullopt;
    }
    HistoryEntry entry;
    const auto uuid = parseUuid(id.toString());
    const auto date = parseIso8601Strict(createdAt.toString());
    // Being strings is not enough: an identifier or date that does not parse also rejects the
    // entry, before either optional is dereferenced.
    if (!uuid || !date) {
        return std::nullopt;
    }
    entry.id = *uuid;
    entry.text = text.toString();
    entry.createdAt = *date;

    const QJsonValue duration = object.value(QLatin1String("durationSeconds"));
    // A missing or null duration leaves the member's default of 0, which stands for none recorded.
    if (!duration.isUndefined() && !duration.isNull()) {
        if (!duration.isDouble()) {
            return std::nullopt;
        }
        entry.durationSeconds = duration.toDouble();
    }
    const QJsonValue words = object.value(QLatin1String("wordCount"));
    if (words.isUndefined() || words.isNull()) {
        // An entry without a stored count is counted anew from its text; a stored integer is taken
        // as it is and not compared with the text.
        entry.wordCount = ::wordCount(entry.text);
    } else if (const auto count = jsonInteger(words)) {
        entry.wordCount = *count;
    } else {
        return std::nullopt;
    }
    if (!readOptionalAppText(object, "appName", entry.appName) ||
        !readOptionalAppText(object, "appBundleID", entry.appBundleID)) {
        return std::nullopt;
    }
    return entry;
}
