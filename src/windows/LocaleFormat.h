#pragma once

#include <QDateTime>
#include <QString>

// Numbers and dates as the user's locale writes them (ICU, the default locale and time zone).

// An integer with the locale's grouping: "1,234" in English.
QString groupedInteger(qint64 value);
// A medium date and a short time: "Jan 5, 2025, 3:04 PM" in American English.
QString mediumDateShortTime(const QDateTime& date);
