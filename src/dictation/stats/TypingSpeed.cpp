#include "dictation/stats/TypingSpeed.h"

#include <algorithm>

int clampedTypingWordsPerMinute(qint64 wordsPerMinute)
{
    return int(std::clamp<qint64>(wordsPerMinute, kMinTypingWordsPerMinute, kMaxTypingWordsPerMinute));
}

int readTypingWordsPerMinute(const platform::UserDefaults& defaults)
{
    const QString key = QString::fromLatin1(kTypingWordsPerMinuteKey);
    if (!defaults.contains(key)) {
        return kDefaultTypingWordsPerMinute;
    }
    return clampedTypingWordsPerMinute(defaults.integerValue(key));
}
