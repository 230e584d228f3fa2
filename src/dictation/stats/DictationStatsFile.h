#pragma once

#include "dictation/stats/DictationStatsDocument.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "stats.json" on disk. Reading happens at launch on the main thread; saving on the
// statistics queue (DictationStatsWriter).
struct DictationStatsFile {
    QString fileURL;  // path of "stats.json"

    static DictationStatsFile inApplicationSupport();

    // The stored document, or none when the file is missing, unreadable or undecodable
    // (the file is left where it is).
    std::optional<DictationStatsDocument> read() const;
    // read(), or the empty document.
    DictationStatsDocument load() const;

    static QByteArray encode(const DictationStatsDocument& document);
    // Moves an undecodable "stats.json" aside; throws DocumentError when the move fails.
    void quarantineIfCorrupt(const QDateTime& now) const;
    // Sets a damaged file aside, then writes the document atomically. Throws DocumentError.
    void save(const DictationStatsDocument& document, const QDateTime& now) const;
};
