#include "windows/LocaleFormat.h"

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

QString fromUnicode(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Making a formatter loads the locale's patterns and costs far more than formatting: a list of
// dates would spend nearly all its time there. Each thread keeps its own, as a formatter is not
// safe to share between threads.
icu::NumberFormat* groupingFormat()
{
    thread_local const std::unique_ptr<icu::NumberFormat> format = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::NumberFormat> made(icu::NumberFormat::createInstance(status));
        if (U_FAILURE(status)) {
            made.reset();
        }
        if (made) {
            made->setGroupingUsed(true);
        }
        return made;
    }();
    return format.get();
}

icu::DateFormat* dateTimeFormat()
{
    thread_local const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    return format.get();
}

}  // namespace

QString groupedInteger(qint64 value)
{
    icu::NumberFormat* format = groupingFormat();
    if (!format) {
        return QString::number(value);
    }
    icu::UnicodeString text;
    format->format(int64_t(value), text);
    return fromUnicode(text);
}

QString mediumDateShortTime(const QDateTime& date)
{
    icu::DateFormat* format = dateTimeFormat();
    if (!format) {
        return date.toString(Qt::ISODate);
    }
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}
