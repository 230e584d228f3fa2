#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/history/UserCalendar.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// The range of entries the Home figures cover.
class HistoryTimeRange {
public:
    enum Value { all, thirtyDays, sevenDays };

    constexpr HistoryTimeRange(Value value = all) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases{all, thirtyDays, sevenDays};
    static std::optional<HistoryTimeRange> fromRawValue(const QString& raw);
    QString rawValue() const;

    // The entries from now minus 30 or 7 days on, in their order; all of them for `all` or
    // when the calendar cannot produce the cut-off.
    static QList<HistoryEntry> filter(const QList<HistoryEntry>& entries, HistoryTimeRange range,
                                      const QDateTime& now, const UserCalendar& calendar);

private:
    Value value_;
};

Q_DECLARE_METATYPE(HistoryTimeRange)
