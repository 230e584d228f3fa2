#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/history/UserCalendar.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// Qt's keyword macro "forever" would swallow the retention of that name.
#ifdef forever
#undef forever
#endif

// How long the history keeps entries; stored by raw value under "kib.historyRetention".
class HistoryRetention {
public:
    enum Value { day, week, month, forever };

    constexpr HistoryRetention(Value value = forever) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 4> allCases{day, week, month, forever};
    // None for any text other than the four raw values.
    static std::optional<HistoryRetention> fromRawValue(const QString& raw);
    QString rawValue() const;
    // 500, or none for forever.
    std::optional<int> entryLimit() const;

    // The entries at or after the cut-off (now minus a day, 7 days or a month in the
    // calendar), in their order; forever, or a cut-off the calendar cannot produce, keeps all.
    static QList<HistoryEntry> prune(const QList<HistoryEntry>& entries, HistoryRetention retention,
                                     const QDateTime& now, const UserCalendar& calendar);
    // What the retention keeps of a history: pruned, then, unless forever, sorted newest
    // first and cut to the entry limit. Pruning and the count of a retention change use it.
    static QList<HistoryEntry> retained(const QList<HistoryEntry>& entries, HistoryRetention retention,
                                        const QDateTime& now, const UserCalendar& calendar);

private:
    Value value_;
};

Q_DECLARE_METATYPE(HistoryRetention)
