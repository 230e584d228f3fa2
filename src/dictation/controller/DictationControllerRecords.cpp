// What the controller keeps: the vocabulary, the history with its retention, and the lifetime
// statistics. The lists in memory are the truth; saves never report failure.

#include "dictation/controller/DictationController.h"

#include "dictation/stats/DictationStatsWriter.h"
#include "dictation/history/UserCalendar.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace {

constexpr double kRetentionInterval = 3600.0;

}  // namespace

void DictationController::loadVocabulary()
{
    const VocabularyDocument document = vocabularyStore_.load();
    publish(vocabularyWords_, document.words, &DictationController::vocabularyWordsChanged);
    publish(vocabularyReplacements_, document.replacements, &DictationController::vocabularyReplacementsChanged);
}

void DictationController::loadHistory()
{
    historyStore_.limit = historyRetention_.entryLimit();
    publish(history_, historyStore_.load(), &DictationController::historyChanged);
}

void DictationController::loadStats()
{
    const DictationStatsDocument stored = statsStore_.load();
    const DictationStatsDocument result = DictationStatsDocument::foldOldTakes(
        stored.seededFrom(history_), services_.clock.wallNow(), typingWordsPerMinute_);
    if (!(result == stored)) {
        statsWriter_->write(result, {});
    }
    publish(lifetimeStats_, result, &DictationController::lifetimeStatsChanged);
}

void DictationController::recordStats(const QString& text, double seconds)
{
    publish(lifetimeStats_,
            lifetimeStats_.recordingTake(text, seconds, services_.clock.wallNow(), typingWordsPerMinute_),
            &DictationController::lifetimeStatsChanged);
    statsWriter_->write(lifetimeStats_, {});
}

void DictationController::recomputeStatsAtTypingSpeed()
{
    publish(lifetimeStats_,
            DictationStatsDocument::foldOldTakes(lifetimeStats_, services_.clock.wallNow(), typingWordsPerMinute_),
            &DictationController::lifetimeStatsChanged);
    statsWriter_->write(lifetimeStats_, {});
}

std::optional<HistoryEntry> DictationController::appendHistory(const QString& text, const std::optional<QString>& appName,
                                                               const std::optional<QString>& appBundleID,
                                                               double seconds)
{
    if (!historyEnabled_) {
        return std::nullopt;
    }
    const QDateTime now = services_.clock.wallNow();
    const HistoryEntry entry = HistoryEntry::make(text, appName, appBundleID, seconds, now);
    QList<HistoryEntry> entries = history_;
    entries.prepend(entry);
    if (historyStore_.limit && entries.size() > *historyStore_.limit) {
        entries.resize(*historyStore_.limit);
    }
    publish(history_, std::move(entries), &DictationController::historyChanged);
    saveHistory();
    return entry;
}

void DictationController::saveHistory()
{
    try {
        historyStore_.save(history_, services_.clock.wallNow());
    } catch (...) {
        // The history in memory stays the truth; the next save writes it whole.
    }
}

void DictationController::pruneHistory(const QDateTime& now)
{
    const QList<HistoryEntry> kept =
        HistoryRetention::retained(history_, historyRetention_, now, UserCalendar::current());
    if (kept == history_) {
        return;
    }
    publish(history_, kept, &DictationController::historyChanged);
    if (selectedHistoryID_) {
        const bool stillThere = std::any_of(history_.begin(), history_.end(),
                                            [this](const HistoryEntry& entry) { return entry.id == *selectedHistoryID_; });
        if (!stillThere) {
            publish(selectedHistoryID_, std::nullopt, &DictationController::selectedHistoryIDChanged);
        }
    }
    saveHistory();
}

void DictationController::setHistoryRetention(HistoryRetention value)
{
    const HistoryRetention old = historyRetention_;
    publish(historyRetention_, value, &DictationController::historyRetentionChanged);
    applyHistoryRetention(old);
}

void DictationController::applyHistoryRetention(HistoryRetention old)
{
    if (historyRetention_ == old) {
        return;
    }
    historyStore_.limit = historyRetention_.entryLimit();
    services_.defaults.setString(QStringLiteral("kib.historyRetention"), historyRetention_.rawValue());
    pruneHistory(services_.clock.wallNow());
}

void DictationController::startRetentionTimer()
{
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    retentionTimer_ = clock.every(kRetentionInterval, [self, &clock] {
        clock.post([self] {
            if (self) {
                self->pruneHistory(self->services_.clock.wallNow());
            }
        });
    });
}
