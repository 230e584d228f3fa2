#include "dictation/history/UserCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

UserCalendar UserCalendar::current()
{
    return UserCalendar({}, {});
}

UserCalendar::UserCalendar(QString localeID, QString timeZoneID)
    : localeID_(std::move(localeID)), timeZoneID_(std::move(timeZoneID))
{
}

std::optional<QDateTime> UserCalendar::addingDays(int days, const QDateTime& date) const
{
    return adding(UCAL_DATE, days, date);
}

std::optional<QDateTime> UserCalendar::addingMonths(int months, const QDateTime& date) const
{
    return adding(UCAL_MONTH, months, date);
}

std::optional<QDateTime> UserCalendar::adding(int field, int amount, const QDateTime& date) const
{
    if (!date.isValid()) {
        return std::nullopt;
    }
    const icu::Locale locale =
        localeID_.isEmpty() ? icu::Locale::getDefault() : icu::Locale(localeID_.toUtf8().constData());
    icu::TimeZone* zone = timeZoneID_.isEmpty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID_.toStdString()));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !calendar) {
        return std::nullopt;
    }
    calendar->setTime(UDate(date.toMSecsSinceEpoch()), status);
    calendar->add(UCalendarDateFields(field), amount, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(moved), Qt::UTC);
}
