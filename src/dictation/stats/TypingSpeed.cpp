/*
 * Reads the stored typing speed and keeps it within fixed limits.
 */
#include "dictation/stats/TypingSpeed.h"

#include <algorithm>

int clampedTypingWordsPerMinute(qint64 wordsPerMinute)
{
    // Clamped as 64-bit before narrowing: 4294967336 gives 200, where int would wrap to 40.
    return int(std::clamp<qint64>(wordsPerMinute, kMinTypingWordsPerMinute, kMaxTypingWordsPerMinute));
}

int readTypingWordsPerMinute(const platform::UserDefaults& defaults)
{
    const QString key = settings::typingWordsPerMinute.name;
    if (!defaults.contains(key)) {
        return int(settings::typingWordsPerMinute.fallback);
    }
    return clampedTypingWordsPerMinute(defaults.integerValue(key));
}
