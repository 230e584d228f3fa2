#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/history/HistoryStore.h"
#include "dictation/stats/DictationStatsDocument.h"
#include "dictation/stats/DictationStatsFile.h"
#include "platform/Clock.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DictationStatsWriter;

// The documents the controller keeps of its takes in the Application Support folder: the
// history with the hourly retention pass, and the lifetime statistics with their writer. The
// lists in memory, which the controller publishes, are the truth; saves never report failure.
// Main thread only.
class DictationRecords {
public:
    DictationRecords(const QString& folder, platform::Clock& clock);
    ~DictationRecords();
    DictationRecords(const DictationRecords&) = delete;
    DictationRecords& operator=(const DictationRecords&) = delete;

    // The most entries the history keeps; none while the retention is forever.
    std::optional<int> historyLimit() const { return historyStore_.limit; }
    void setHistoryLimit(std::optional<int> limit) { historyStore_.limit = limit; }

    QList<HistoryEntry> loadHistory() const;
    void saveHistory(const QList<HistoryEntry>& entries);

    // The stored statistics, seeded from the history when they hold no takes yet, with takes
    // older than the recent days folded; written back when that changed them.
    DictationStatsDocument loadStats(const QList<HistoryEntry>& history, int typingWordsPerMinute);
    void writeStats(const DictationStatsDocument& document);

    // Runs the pass on the main queue every hour for as long as these records live.
    void startRetentionTimer(std::function<void()> pass);

private:
    platform::Clock& clock_;
    HistoryStore historyStore_;
    DictationStatsFile statsStore_;
    std::unique_ptr<DictationStatsWriter> statsWriter_;
    platform::TimerHandle retentionTimer_;
};
