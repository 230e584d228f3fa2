/*
 * Reads and writes the history as one JSON document, with normalize() run in both directions so
 * that memory and disk agree on order and limit. load() and save() leave the signature of a file
 * known to decode in knownValidFile, and quarantineIfCorrupt() passes it on with its check. A save
 * has a fixed order: set a damaged file aside, encode, forget the old signature, write, then
 * remember the new one.
 */
#include "dictation/history/HistoryStore.h"

#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryJsonReader.h"
#include "dictation/history/HistoryJsonWriter.h"
#include "platform/DocumentLog.h"

#include <QDir>

#include <algorithm>

HistoryStore HistoryStore::inApplicationSupport(std::optional<int> limit)
{
    return {QDir(applicationSupportFolder(true)).filePath(QStringLiteral("history.json")), limit};
}

void HistoryStore::sortNewestFirst(QList<HistoryEntry>& entries)
{
    const auto newerFirst = [](const HistoryEntry& a, const HistoryEntry& b) {
        const qint64 aTime = a.createdAt.toMSecsSinceEpoch();
        const qint64 bTime = b.createdAt.toMSecsSinceEpoch();
        if (aTime != bTime) {
            return aTime > bTime;
        }
        // The identifier's bytes in order compare like its upper-case text.
        return a.id.toRfc4122() > b.id.toRfc4122();
    };
    // Every save sorts, and the history is nearly always in order already.
    if (!std::is_sorted(entries.begin(), entries.end(), newerFirst)) {
        std::stable_sort(entries.begin(), entries.end(), newerFirst);
    }
}

QList<HistoryEntry> HistoryStore::normalize(QList<HistoryEntry> entries, std::optional<int> limit)
{
    sortNewestFirst(entries);
    if (limit && entries.size() > *limit) {
        // Sorting came first, so the cut removes the oldest: 620 entries with a limit of 500 lose
        // the last 120. A negative limit counts as 0 and empties the list.
        entries.resize(std::max(0, *limit));
    }
    return entries;
}

QByteArray HistoryStore::encode(const QList<HistoryEntry>& entries)
{
    return writeHistoryJson(entries);
}

std::optional<QList<HistoryEntry>> HistoryStore::decode(const QByteArray& bytes)
{
    // This tests whether there is a result, not whether it holds entries, so an empty history read
    // here is a success and does not go to the second reader.
    if (auto entries = readPlainHistoryJson(bytes)) {
        return entries;
    }
    return readHistoryJsonDocument(bytes);
}

QList<HistoryEntry> HistoryStore::load() const
{
    const auto file = readDocument(fileURL);
    if (!file) {
        return {};
    }
    auto entries = decode(file->bytes);
    if (!entries) {
        // Leaves knownValidFile as it was, because a file that failed to decode must not be
        // recorded as valid.
        return {};
    }
    *knownValidFile = file->signature;
    return normalize(std::move(*entries), limit);
}

void HistoryStore::quarantineIfCorrupt(const QDateTime& now) const
{
    platform::DocumentLog::setAsideIfCorrupt(
        fileURL, QStringLiteral("history.corrupt"), [](const QByteArray& bytes) { return decode(bytes).has_value(); },
        now, *knownValidFile);
}

void HistoryStore::save(const QList<HistoryEntry>& entries, const QDateTime& now) const
{
    platform::DocumentLog::guardSave(fileURL, [&] {
        // Has to precede the write, which would otherwise replace the damaged file. If moving it
        // aside throws, the write is not reached.
        quarantineIfCorrupt(now);
        const QByteArray bytes = encode(normalize(entries, limit));
        knownValidFile->reset();  // the file is in doubt until the write has succeeded
        *knownValidFile = writeDocumentAtomically(fileURL, bytes);
    });
}
