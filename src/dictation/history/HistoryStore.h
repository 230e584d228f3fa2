#pragma once

#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryEntry.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The most entries the history keeps unless the retention is forever.
inline constexpr int kHistoryEntryLimit = 500;

// "history.json": a JSON array of entries, newest first. Saves are synchronous.
struct HistoryStore {
    QString fileURL;                                // path of "history.json"
    std::optional<int> limit = kHistoryEntryLimit;  // none while the retention is forever

    // The store of "history.json" in the application-support folder (created when missing).
    static HistoryStore inApplicationSupport(std::optional<int> limit);

    // Newest first; equal dates put the greater identifier first. Stable.
    static void sortNewestFirst(QList<HistoryEntry>& entries);
    static QList<HistoryEntry> normalize(QList<HistoryEntry> entries, std::optional<int> limit);

    static QByteArray encode(const QList<HistoryEntry>& entries);
    // None when the bytes are not a valid history document.
    static std::optional<QList<HistoryEntry>> decode(const QByteArray& bytes);

    // The history at launch: the decoded file normalised with the limit, or empty when the
    // file is missing, unreadable or undecodable (the file is left where it is).
    QList<HistoryEntry> load() const;

    // Moves an undecodable "history.json" aside; throws DocumentError when the move fails.
    void quarantineIfCorrupt(const QDateTime& now) const;
    // Sets a damaged file aside, then writes the normalised entries atomically. Throws
    // DocumentError; the entries passed in are never changed.
    void save(const QList<HistoryEntry>& entries, const QDateTime& now) const;

    // The file this store last wrote, or read and decoded: while it is still there, unchanged,
    // it is valid without being read again. Shared by copies; main thread only.
    std::shared_ptr<std::optional<FileSignature>> knownValidFile = std::make_shared<std::optional<FileSignature>>();
};
