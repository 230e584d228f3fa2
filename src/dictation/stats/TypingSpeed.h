#pragma once

#include "platform/UserDefaults.h"

#include <QtGlobal>

inline constexpr int kMinTypingWordsPerMinute = 10;
inline constexpr int kMaxTypingWordsPerMinute = 200;

// A typing speed brought into 10...200 words per minute.
int clampedTypingWordsPerMinute(qint64 wordsPerMinute);
// "kib.typingWPM" clamped, or 40 when it holds no value.
int readTypingWordsPerMinute(const platform::UserDefaults& defaults);
