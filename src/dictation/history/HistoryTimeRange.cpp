#include "dictation/history/HistoryTimeRange.h"

std::optional<HistoryTimeRange> HistoryTimeRange::fromRawValue(const QString& raw)
{
    for (const Value value : allCases) {
        if (HistoryTimeRange(value).rawValue() == raw) {
            return HistoryTimeRange(value);
        }
    }
    return std::nullopt;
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
    if (range == all) {
        return entries;
    }
    const auto cutoff = calendar.addingDays(range == thirtyDays ? -30 : -7, now);
    if (!cutoff) {
        return entries;
    }
    QList<HistoryEntry> kept;
    for (const HistoryEntry& entry : entries) {
        if (entry.createdAt >= *cutoff) {
            kept.append(entry);
        }
    }
    return kept;
}
