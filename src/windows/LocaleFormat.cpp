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

}  // namespace

QString groupedInteger(qint64 value)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format) {
        return QString::number(value);
    }
    format->setGroupingUsed(true);
    icu::UnicodeString text;
    format->format(int64_t(value), text);
    return fromUnicode(text);
}

QString mediumDateShortTime(const QDateTime& date)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format) {
        return date.toString(Qt::ISODate);
    }
    icu::UnicodeString text;
    format->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}
