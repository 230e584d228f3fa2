#include "dictation/history/DurationText.h"

#include <algorithm>
#include <cmath>

QString durationText(double seconds)
{
    // Capped far beyond any real duration so that the whole-second count stays in range.
    const double clean = (std::isfinite(seconds) && seconds > 0) ? std::min(seconds, 1e15) : 0;
    const qint64 s = qint64(std::round(clean));
    if (s < 60) {
        return QStringLiteral("%1 s").arg(s);
    }
    const qint64 m = qint64(std::round(double(s) / 60));
    if (m < 60) {
        return QStringLiteral("%1 min").arg(m);
    }
    if (m % 60 == 0) {
        return QStringLiteral("%1 h").arg(m / 60);
    }
    return QStringLiteral("%1 h %2 min").arg(m / 60).arg(m % 60);
}
