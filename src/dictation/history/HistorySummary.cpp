/*
 * Adds up words and speaking time in one pass over the entries, then derives the speed from the
 * two totals and counts the applications in a separate pass. The speed is therefore weighted by
 * length and is not an average of the entries' own speeds.
 */
#include "dictation/history/HistorySummary.h"

#include <QSet>

#include <cmath>

namespace {

// The form in which identifiers and names are compared. Blank text gives none, so it is not
// counted as an application.
std::optional<QString> appKey(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    QString key = text->trimmed().toLower();
    if (key.isEmpty()) {
        return std::nullopt;
    }
    return key;
}

}  // namespace

HistorySummary summarizeHistory(const QList<HistoryEntry>& entries)
{
    HistorySummary summary;
    for (const HistoryEntry& entry : entries) {
        summary.words += entry.wordCount;
        // Only a real, positive duration counts as speaking time.
        if (std::isfinite(entry.durationSeconds) && entry.durationSeconds > 0) {
            summary.spokenSeconds += entry.durationSeconds;
        }
        // NaN fails both this test and the one above, so such an entry adds neither speaking time
        // nor a missing duration.
        if (entry.durationSeconds <= 0) {
            ++summary.missingDurationCount;
        }
    }
    if (summary.spokenSeconds > 0) {
        // For example, 120 words in 90 seconds: 120 / (90 / 60) = 80.
        summary.wordsPerMinute = summary.words / (summary.spokenSeconds / 60);
    }
    summary.appsUsed = countDistinctApps(entries);
    return summary;
}

int countDistinctApps(const QList<HistoryEntry>& entries)
{
    QSet<QString> bundleIDs;
    QSet<QString> namesWithBundle;
    QSet<QString> namesWithoutBundle;
    for (const HistoryEntry& entry : entries) {
        const auto bundle = appKey(entry.appBundleID);
        const auto name = appKey(entry.appName);
        if (bundle) {
            bundleIDs.insert(*bundle);
        }
        if (!name) {
            continue;
        }
        if (bundle) {
            namesWithBundle.insert(*name);
        } else {
            namesWithoutBundle.insert(*name);
        }
    }
    // Subtracted only after the loop, since an entry with the bundle identifier may follow one
    // without it. One identifier named "Notes", plus bare "notes" and "Mail", gives 1 + 1 = 2.
    return int(bundleIDs.size() + namesWithoutBundle.subtract(namesWithBundle).size());
}

QString wordsPerMinuteText(int words, double wordsPerMinute, double spokenSeconds)
{
    if (words > 0 && spokenSeconds <= 0) {
        return QStringLiteral("—");
    }
    const double rounded = std::isfinite(wordsPerMinute) ? std::round(wordsPerMinute) : 0;
    return QString::number(qint64(rounded)) + QStringLiteral(" WPM");
}
