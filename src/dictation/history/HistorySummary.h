#pragma once

#include "dictation/history/HistoryEntry.h"

#include <QList>
#include <QString>

// The Home figures of a set of entries.
struct HistorySummary {
    int words = 0;
    double wordsPerMinute = 0;
    int appsUsed = 0;
    double spokenSeconds = 0;
    int missingDurationCount = 0;

    friend bool operator==(const HistorySummary&, const HistorySummary&) = default;
};

HistorySummary summarizeHistory(const QList<HistoryEntry>& entries);
// Applications by bundle identifier; a name without one counts only when no entry with a
// bundle identifier carries it. Case and surrounding blanks are ignored.
int countDistinctApps(const QList<HistoryEntry>& entries);
// "80 WPM", or "—" when there are words but no recorded speaking time.
QString wordsPerMinuteText(int words, double wordsPerMinute, double spokenSeconds);
