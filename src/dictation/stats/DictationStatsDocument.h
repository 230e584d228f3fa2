#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/stats/DictationStatTake.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

#include <optional>

// How far back takes are kept one by one: 8 × 86400 seconds from now, not calendar days.
inline constexpr double kStatsTakeWindowSeconds = 691200;

// The lifetime statistics ("stats.json").
struct DictationStatsDocument {
    int words = 0;
    double spokenSeconds = 0;
    double savedSeconds = 0;          // saved time of `takes` at the current speed + archived
    double archivedSavedSeconds = 0;  // frozen saved time of takes that left the window
    bool seeded = false;              // the one-time seeding from the history is done
    QList<DictationStatTake> takes;   // in the order they were added (seeded ones newest first)

    static const DictationStatsDocument& empty();

    static double computeSavedSeconds(const QList<DictationStatTake>& takes, double wordsPerMinute);
    // Takes older than the window move their saved time (at this speed) into the archived
    // total; savedSeconds is recomputed at this speed.
    static DictationStatsDocument foldOldTakes(const DictationStatsDocument& document, const QDateTime& now,
                                               double wordsPerMinute);
    // The one-time seeding: an untouched document takes one take per history entry (words
    // counted afresh from the text); any document comes back with `seeded` set.
    DictationStatsDocument seededFrom(const QList<HistoryEntry>& history) const;
    // The document after one more take of this text and length, folded at now.
    DictationStatsDocument recordingTake(const QString& text, double seconds, const QDateTime& now,
                                         double wordsPerMinute) const;

    // Non-finite numbers are written as 0, so a bad value can never make the file unwritable.
    QByteArray encode() const;
    // None when a required key is missing or a value has the wrong type.
    static std::optional<DictationStatsDocument> decode(const QByteArray& bytes);

    friend bool operator==(const DictationStatsDocument&, const DictationStatsDocument&) = default;
};

Q_DECLARE_METATYPE(DictationStatsDocument)
