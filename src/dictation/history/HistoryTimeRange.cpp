/*
 * Converts the Home range to and from its raw text and narrows a history to the entries since a
 * cut-off counted in calendar days, leaving the comparison of dates to HistoryEntry::since().
 */
#include "dictation/history/HistoryTimeRange.h"

#include "core/RawValueCase.h"

std::optional<HistoryTimeRange> HistoryTimeRange::fromRawValue(const QString& raw)
{
    return caseForRawValue<HistoryTimeRange>(raw);
}

QString HistoryTimeRange::rawValue() const
{
    switch (value_) {
    case thirtyDays:
        return QStringLiteral("thirtyDays");
    case sevenDays:
        return QStringLiteral("sevenDays");
    case all:
        break;
    }
    return QStringLiteral("all");
}

QList<HistoryEntry> HistoryTimeRange::filter(const QList<HistoryEntry>& entries, HistoryTimeRange range,
                                             const QDateTime& now, const UserCalendar& calendar)
{
    // Must return before the cut-off is computed, where whatever is not thirtyDays counts as 7
    // days.
    if (range == all) {
        return entries;
    }
    return HistoryEntry::since(entries, calendar.addingDays(range == thirtyDays ? -30 : -7, now));
}
