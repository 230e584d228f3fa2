/*
 * Loads and saves the take history and the statistics, and runs a repeating retention pass.
 * History goes straight through its store, while statistics are read from their file but written
 * through the writer, which is given the same file path.
 */
#include "dictation/controller/DictationRecords.h"

#include "dictation/stats/DictationStatsWriter.h"

#include <QDir>

namespace {

constexpr double kRetentionInterval = 3600.0;

}  // namespace

// The writer takes its path from statsStore_, so that member must stay declared before
// statsWriter_.
DictationRecords::DictationRecords(const QString& folder, platform::Clock& clock)
    : clock_(clock),
      historyStore_{QDir(folder).filePath(QStringLiteral("history.json")), kHistoryEntryLimit},
      statsStore_{QDir(folder).filePath(QStringLiteral("stats.json"))},
      statsWriter_(std::make_unique<DictationStatsWriter>(statsStore_.fileURL, clock))
{
}

// Defined here because unique_ptr needs the complete writer type to delete it, and the header only
// declares it.
DictationRecords::~DictationRecords() = default;

QList<HistoryEntry> DictationRecords::loadHistory() const
{
    return historyStore_.load();
}

void DictationRecords::saveHistory(const QList<HistoryEntry>& entries)
{
    try {
        historyStore_.save(entries, clock_.wallNow());
    } catch (...) {
        // The history in memory stays the truth; the next save writes it whole.
    }
}

DictationStatsDocument DictationRecords::loadStats(const QList<HistoryEntry>& history, int typingWordsPerMinute)
{
    const DictationStatsDocument stored = statsStore_.load();
    const DictationStatsDocument result =
        DictationStatsDocument::foldOldTakes(stored.seededFrom(history), clock_.wallNow(), typingWordsPerMinute);
    // Loading rewrites the file only when seeding or folding changed something.
    if (!(result == stored)) {
        writeStats(result);
    }
    return result;
}

void DictationRecords::writeStats(const DictationStatsDocument& document)
{
    statsWriter_->write(document, {});
}

void DictationRecords::startRetentionTimer(std::function<void()> pass)
{
    // The timer captures the clock, not this object, and each tick posts the pass instead of
    // running it inside the timer callback.
    platform::Clock& clock = clock_;
    retentionTimer_ = clock.every(kRetentionInterval, [&clock, pass = std::move(pass)] { clock.post(pass); });
}
