/*
 * Moves dates with ICU's calendar rather than by adding seconds. Each operation builds a fresh
 * calendar from the stored locale and time zone, sets it to the date, changes its fields and reads
 * the resulting instant back. A failure on the way comes out as none, so callers need to handle a
 * missing date.
 */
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
    // ICU pins the day when the target month is shorter: in the Gregorian calendar, one month
    // before 31 March is the last day of February.
    return adding(UCAL_MONTH, months, date);
}

namespace {

// The user's calendar set to the date; none for an invalid date or a calendar ICU cannot make.
std::unique_ptr<icu::Calendar> makeCalendar(const QString& localeID, const QString& timeZoneID,
                                            const QDateTime& date)
{
    if (!date.isValid()) {
        return nullptr;
    }
    const icu::Locale locale =
        localeID.isEmpty() ? icu::Locale::getDefault() : icu::Locale(localeID.toUtf8().constData());
    // An identifier ICU does not know is not an error here: createTimeZone() then returns a zone
    // that behaves like GMT.
    icu::TimeZone* zone = timeZoneID.isEmpty()
                              ? icu::TimeZone::createDefault()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID.toStdString()));
    UErrorCode status = U_ZERO_ERROR;
    // The calendar adopts the zone.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !calendar) {
        return nullptr;
    }
    calendar->setTime(UDate(date.toMSecsSinceEpoch()), status);
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return calendar;
}

std::optional<QDateTime> timeOf(icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate time = calendar.getTime(status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // The result is in UTC whatever zone the calendar used. The instant is right for comparisons,
    // but showing it as local time needs a conversion.
    return QDateTime::fromMSecsSinceEpoch(qint64(time), Qt::UTC);
}

// Midnight may not exist on a day whose clock jumps at 0:00; ICU's lenient calendar then gives
// the first instant of that day, as the start of a day should be.
void moveToStartOfDay(icu::Calendar& calendar)
{
    // HOUR_OF_DAY is the 24-hour field; HOUR would leave the result dependent on the morning or
    // afternoon half.
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
}

}  // namespace

std::optional<QDateTime> UserCalendar::adding(int field, int amount, const QDateTime& date) const
{
    const std::unique_ptr<icu::Calendar> calendar = makeCalendar(localeID_, timeZoneID_, date);
    if (!calendar) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(UCalendarDateFields(field), amount, status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return timeOf(*calendar);
}

std::optional<QDateTime> UserCalendar::startOfDay(const QDateTime& date) const
{
    const std::unique_ptr<icu::Calendar> calendar = makeCalendar(localeID_, timeZoneID_, date);
    if (!calendar) {
        return std::nullopt;
    }
    moveToStartOfDay(*calendar);
    return timeOf(*calendar);
}

std::optional<QDateTime> UserCalendar::startOfWeek(const QDateTime& date) const
{
    const std::unique_ptr<icu::Calendar> calendar = makeCalendar(localeID_, timeZoneID_, date);
    if (!calendar) {
        return std::nullopt;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    // Adding 7 keeps the remainder from going negative. With weeks starting on Monday (2), a
    // Sunday (1) gives (1 - 2 + 7) % 7 = 6 days back.
    const int daysIntoWeek = (weekday - int(calendar->getFirstDayOfWeek(status)) + 7) % 7;
    calendar->add(UCAL_DATE, -daysIntoWeek, status);
    // One check covers the three calls above, since ICU functions do nothing once the status they
    // are given holds a failure.
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // Only after the move to the week's first day. If midnight were missing on the original day,
    // resetting the time first could carry a later hour, such as 1:00, back to that first day.
    moveToStartOfDay(*calendar);
    return timeOf(*calendar);
}
