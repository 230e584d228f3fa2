#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Calendar arithmetic as the user sees it: "a month back" is the same wall-clock time in the
// previous month of the user's calendar and time zone, across daylight-saving changes.
// A value type; each call builds its own ICU calendar, so copies may be used from any thread.
class UserCalendar {
public:
    // The user's own calendar (from the default locale) in the default time zone.
    static UserCalendar current();
    // A fixed calendar: an ICU locale ("en_US", "th_TH@calendar=buddhist") and an IANA time
    // zone ("Europe/Berlin"). Empty texts mean the process defaults.
    UserCalendar(QString localeID, QString timeZoneID);

    // The date moved by whole days or months, without wrapping the other components; none
    // when the calendar cannot produce it.
    std::optional<QDateTime> addingDays(int days, const QDateTime& date) const;
    std::optional<QDateTime> addingMonths(int months, const QDateTime& date) const;
    // The first instant of the day, and of the week (from the calendar's first weekday), that
    // hold the date; none when the calendar cannot produce it.
    std::optional<QDateTime> startOfDay(const QDateTime& date) const;
    std::optional<QDateTime> startOfWeek(const QDateTime& date) const;

private:
    std::optional<QDateTime> adding(int field, int amount, const QDateTime& date) const;

    QString localeID_;
    QString timeZoneID_;
};
