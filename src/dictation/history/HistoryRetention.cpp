/*
 * Turns a retention choice into a calendar cut-off and an entry limit, and applies both to a
 * history. retained() drops old entries through prune() first and only then lets
 * HistoryStore::normalize() sort and cut the rest, so age decides before the count does. The lists
 * passed in are not modified.
 */
#include "dictation/history/HistoryRetention.h"

#include "core/RawValueCase.h"
#include "dictation/history/HistoryStore.h"

std::optional<HistoryRetention> HistoryRetention::fromRawValue(const QString& raw)
{
    return caseForRawValue<HistoryRetention>(raw);
}

QString HistoryRetention::rawValue() const
{
    switch (value_) {
    case day:
        return QStringLiteral("day");
    case week:
        return QStringLiteral("week");
    case month:
        return QStringLiteral("month");
    case forever:
        break;
    }
    return QStringLiteral("forever");
}

std::optional<int> HistoryRetention::entryLimit() const
{
    if (value_ == forever) {
        return std::nullopt;
    }
    return kHistoryEntryLimit;
}

QList<HistoryEntry> HistoryRetention::prune(const QList<HistoryEntry>& entries, HistoryRetention retention,
                                            const QDateTime& now, const UserCalendar& calendar)
{
    std::optional<QDateTime> cutoff;
    switch (retention) {
    case day:
        // A calendar day, not 24 hours: when the clocks change in between, the cut-off can lie 23
        // or 25 hours back.
        cutoff = calendar.addingDays(-1, now);
        break;
    case week:
        cutoff = calendar.addingDays(-7, now);
        break;
    case month:
        cutoff = calendar.addingMonths(-1, now);
        break;
    case forever:
        return entries;
    }
    return HistoryEntry::since(entries, cutoff);
}

QList<HistoryEntry> HistoryRetention::retained(const QList<HistoryEntry>& entries, HistoryRetention retention,
                                               const QDateTime& now, const UserCalendar& calendar)
{
    QList<HistoryEntry> kept = prune(entries, retention, now, calendar);
    if (retention == forever) {
        // Returned without normalize(), so the entries keep the order they came in and no limit
        // applies.
        return kept;
    }
    return HistoryStore::normalize(std::move(kept), retention.entryLimit());
}
