// What the controller keeps: the vocabulary, the history with its retention, and the lifetime
// statistics. The lists in memory are the truth; saves never report failure.

#include "core/SettingsKeys.h"
#include "dictation/controller/DictationController.h"

#include "dictation/controller/DictationRecords.h"
#include "dictation/history/UserCalendar.h"
#include "platform/UserDefaults.h"

#include <algorithm>

// Keeps the lists and figures in memory in step with what is stored. An update first goes through
// publish, which sets the member and names the signal for it, and is then saved from that member,
// so the order of the two matters. The history has to be loaded before the statistics, because
// loadStats reads history_ and the typing speed. The history shrinks in two ways: appendHistory
// cuts it to the entry limit, and pruneHistory applies the whole retention rule after a retention
// change and on the timer.
void DictationController::loadVocabulary()
{
    const VocabularyDocument document = vocabularyStore_.load();
    publish(vocabularyWords_, document.words, &DictationController::vocabularyWordsChanged);
    publish(vocabularyReplacements_, document.replacements, &DictationController::vocabularyReplacementsChanged);
}

void DictationController::loadHistory()
{
    // Handed over before the load, so that records_ has the current limit when it reads the
    // entries; appendHistory later asks records_ for the same limit.
    records_->setHistoryLimit(historyRetention_.entryLimit());
    publish(history_, records_->loadHistory(), &DictationController::historyChanged);
}

void DictationController::loadStats()
{
    publish(lifetimeStats_, records_->loadStats(history_, typingWordsPerMinute_),
            &DictationController::lifetimeStatsChanged);
}

void DictationController::recordStats(const QString& text, double seconds)
{
    publish(lifetimeStats_,
            lifetimeStats_.recordingTake(text, seconds, services_.clock.wallNow(), typingWordsPerMinute_),
            &DictationController::lifetimeStatsChanged);
    records_->writeStats(lifetimeStats_);
}

void DictationController::recomputeStatsAtTypingSpeed()
{
    // applyTypingSpeed calls this once the new speed is in typingWordsPerMinute_, so the folding
    // here already uses it.
    publish(lifetimeStats_,
            DictationStatsDocument::foldOldTakes(lifetimeStats_, services_.clock.wallNow(), typingWordsPerMinute_),
            &DictationController::lifetimeStatsChanged);
    records_->writeStats(lifetimeStats_);
}

std::optional<HistoryEntry> DictationController::appendHistory(const QString& text, const std::optional<QString>& appName,
                                                               const std::optional<QString>& appBundleID,
                                                               double seconds)
{
    // With the history off nothing is added, and the entries already kept stay. The statistics do
    // not look at this switch: recordStats counts the take anyway.
    if (!historyEnabled_) {
        return std::nullopt;
    }
    const QDateTime now = services_.clock.wallNow();
    const HistoryEntry entry = HistoryEntry::make(text, appName, appBundleID, seconds, now);
    QList<HistoryEntry> entries = history_;
    entries.prepend(entry);
    // The newest entry is first, so the cut falls on the oldest. With a limit of 100 and 100
    // entries kept, the prepend makes 101 and the resize drops the last. Without a limit the list
    // just grows.
    if (const std::optional<int> limit = records_->historyLimit(); limit && entries.size() > *limit) {
        entries.resize(*limit);
    }
    publish(history_, std::move(entries), &DictationController::historyChanged);
    saveHistory();
    return entry;
}

void DictationController::saveHistory()
{
    records_->saveHistory(history_);
}

void DictationController::pruneHistory(const QDateTime& now)
{
    const QList<HistoryEntry> kept =
        HistoryRetention::retained(history_, historyRetention_, now, UserCalendar::current());
    // When nothing has expired there is neither a signal nor a save, so an idle run of the timer
    // costs only the comparison.
    if (kept == history_) {
        return;
    }
    publish(history_, kept, &DictationController::historyChanged);
    // Checked against the list just published: a selection whose entry was pruned is cleared, or
    // it would name an entry that no longer exists.
    if (selectedHistoryID_) {
        const bool stillThere = std::any_of(history_.begin(), history_.end(),
                                            [this](const HistoryEntry& entry) { return entry.id == *selectedHistoryID_; });
        if (!stillThere) {
            publish(selectedHistoryID_, std::nullopt, &DictationController::selectedHistoryIDChanged);
        }
    }
    saveHistory();
}

QDateTime DictationController::wallNow() const
{
    return services_.clock.wallNow();
}

int DictationController::countEntriesRemovedByRetention(HistoryRetention retention, const QDateTime& now) const
{
    // Only counts, and changes nothing. The retention in force gives 0 without a look at the
    // entries; for another one, 120 entries of which 90 would be retained give 30.
    if (retention == historyRetention_) {
        return 0;
    }
    return int(history_.size() - HistoryRetention::retained(history_, retention, now, UserCalendar::current()).size());
}

void DictationController::setHistoryRetention(HistoryRetention value)
{
    // Read before publish overwrites the member; applyHistoryRetention needs it to tell whether
    // anything changed.
    const HistoryRetention old = historyRetention_;
    publish(historyRetention_, value, &DictationController::historyRetentionChanged);
    applyHistoryRetention(old);
}

void DictationController::applyHistoryRetention(HistoryRetention old)
{
    if (historyRetention_ == old) {
        return;
    }
    // The new limit is set before the pruning, so a later appendHistory cuts to the same retention
    // that pruneHistory applies here.
    records_->setHistoryLimit(historyRetention_.entryLimit());
    services_.defaults.setString(settings::historyRetention.name, historyRetention_.rawValue());
    pruneHistory(services_.clock.wallNow());
}

void DictationController::startRetentionTimer()
{
    const QPointer<DictationController> self(this);
    records_->startRetentionTimer([self] {
        if (self) {
            self->pruneHistory(self->services_.clock.wallNow());
        }
    });
}
