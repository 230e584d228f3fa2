/*
 * Creates history entries, filters lists of them and rebuilds them from JSON. Both JSON routes end
 * in fromMembers, which holds the rules for required, optional and wrongly typed members: fromJson
 * sorts the values of a document tree into HistoryJsonMembers, while the streaming reader fills
 * the same structure itself. Both readers give up on their whole document when one entry is
 * rejected, so a stricter rule here can cost more than that entry. The functions share no state,
 * and the filters return new lists in the order given.
 */
#include "dictation/history/HistoryEntry.h"

#include "core/ApplicationSupport.h"
#include "core/SpeechChecks.h"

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

// Full case folding can change the length: "Straße" becomes "strasse", which the query "STRASSE"
// then matches. The result therefore suits comparison only, and positions in it do not map back to
// the original text.
QString caseFolded(const QString& text)
{
    icu::UnicodeString icuText(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icuText.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(icuText.getBuffer()), icuText.length());
}

// The query must already be folded, which search does once for all entries. A missing field does
// not match.
bool containsFolded(const std::optional<QString>& field, const QString& foldedQuery)
{
    return field && caseFolded(*field).contains(foldedQuery);
}

// Absent or null gives none; a string gives its trimmed text; anything else fails the entry.
bool readOptionalAppText(const HistoryJsonMember& member, std::optional<QString>& out)
{
    switch (member.kind) {
    case HistoryJsonMember::Kind::absent:
    case HistoryJsonMember::Kind::null:
        out.reset();
        return true;
    case HistoryJsonMember::Kind::string:
        // A blank string is valid and reads as none; only a wrong type fails the entry.
        out = trimmedOrNone(member.string);
        return true;
    default:
        return false;
    }
}

HistoryJsonMember memberOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    HistoryJsonMember member;
    // A missing key yields an undefined value, which Qt keeps distinct from a JSON null. Booleans,
    // arrays and objects fall through to Kind::other.
    if (value.isUndefined()) {
        member.kind = HistoryJsonMember::Kind::absent;
    } else if (value.isNull()) {
        member.kind = HistoryJsonMember::Kind::null;
    } else if (value.isString()) {
        member.kind = HistoryJsonMember::Kind::string;
        member.string = value.toString();
    } else if (value.isDouble()) {
        member.kind = HistoryJsonMember::Kind::number;
        member.number = value.toDouble();
    } else {
        member.kind = HistoryJsonMember::Kind::other;
    }
    return member;
}

bool isAbsentOrNull(const HistoryJsonMember& member)
{
    return member.kind == HistoryJsonMember::Kind::absent || member.kind == HistoryJsonMember::Kind::null;
}

}  // namespace

HistoryEntry HistoryEntry::make(const QString& text, const std::optional<QString>& appName,
                                const std::optional<QString>& appBundleID, double seconds, const QDateTime& now)
{
    // The values follow the declaration order of the fields, so reordering the struct means
    // reordering them here. The leading :: reaches the free function, which the member wordCount
    // would otherwise hide.
    return {QUuid::createUuid(), text, now, seconds, ::wordCount(text), trimmedOrNone(appName),
            trimmedOrNone(appBundleID)};
}

QList<HistoryEntry> HistoryEntry::search(const QList<HistoryEntry>& entries, const QString& query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return entries;
    }
    const QString folded = caseFolded(trimmed);
    QList<HistoryEntry> found;
    for (const HistoryEntry& entry : entries) {
        // The app texts are folded only when the transcript itself does not match.
        if (caseFolded(entry.text).contains(folded) || containsFolded(entry.appName, folded) ||
            containsFolded(entry.appBundleID, folded)) {
            found.append(entry);
        }
    }
    return found;
}

QList<HistoryEntry> HistoryEntry::since(const QList<HistoryEntry>& entries, const std::optional<QDateTime>& cutoff)
{
    if (!cutoff) {
        return entries;
    }
    QList<HistoryEntry> kept;
    for (const HistoryEntry& entry : entries) {
        // QDateTime compares moments, not clock readings: 14:00 at UTC+2 equals a cut-off of 12:00
        // UTC and is kept.
        if (entry.createdAt >= *cutoff) {
            kept.append(entry);
        }
    }
    return kept;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue createdAt = object.value(QLatin1String("createdAt"));
    // A missing or non-string id or date becomes none here, which fromMembers then rejects. The
    // initializers must keep the declaration order of HistoryJsonMembers.
    return fromMembers({id.isString() ? parseUuid(id.toString()) : std::nullopt,
                        createdAt.isString() ? parseIso8601Strict(createdAt.toString()) : std::nullopt,
                        memberOf(object, "text"), memberOf(object, "durationSeconds"), memberOf(object, "wordCount"),
                        memberOf(object, "appName"), memberOf(object, "appBundleID")});
}

std::optional<HistoryEntry> HistoryEntry::fromMembers(HistoryJsonMembers members)
{
    using Kind = HistoryJsonMember::Kind;
    // Only the kind of the text is checked, so an empty transcript still loads.
    if (!members.id || !members.createdAt || members.text.kind != Kind::string) {
        return std::nullopt;
    }
    HistoryEntry entry;
    entry.id = *members.id;
    entry.text = std::move(members.text.string);
    entry.createdAt = *members.createdAt;

    // An absent or null duration leaves the default 0. A number is taken as it is, negative ones
    // included.
    if (!isAbsentOrNull(members.durationSeconds)) {
        if (members.durationSeconds.kind != Kind::number) {
            return std::nullopt;
        }
        entry.durationSeconds = members.durationSeconds.number;
    }
    // Counts entry.text, so the text must have been moved into the entry by now. A stored count is
    // kept without comparing it with the text.
    if (isAbsentOrNull(members.wordCount)) {
        entry.wordCount = ::wordCount(entry.text);
    } else {
        // A wrong type is not repaired by recounting: "wordCount": "12" is a string, so it gives
        // none and fails the entry.
        const auto count =
            members.wordCount.kind == Kind::number ? wholeNumberAsInt(members.wordCount.number) : std::nullopt;
        if (!count) {
            return std::nullopt;
        }
        entry.wordCount = *count;
    }
    // A failure may leave the entry partly filled, but that local entry is then dropped.
    if (!readOptionalAppText(members.appName, entry.appName) ||
        !readOptionalAppText(members.appBundleID, entry.appBundleID)) {
        return std::nullopt;
    }
    return entry;
}
