#pragma once

#include "dictation/history/UserCalendar.h"
#include "dictation/stats/DictationStatTake.h"
#include "input/HotkeyChord.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// What the Home section computes from the controller's state at each redraw.

// The time saved by the recent takes since the start of today and of this week, in seconds.
struct RecentTimeSaved {
    double today = 0;
    double thisWeek = 0;
};

// The week starts on the calendar's first weekday; a calendar without a week uses today.
RecentTimeSaved recentTimeSaved(const QList<DictationStatTake>& takes, int typingWordsPerMinute,
                                const QDateTime& now, const UserCalendar& calendar);

// "Estimated at 40 wpm typing speed."
QString typingEstimateText(int typingWordsPerMinute);
// The subtitle of the "Start recording" card.
QString homeShortcutHint(const HotkeyChord& toggle, const std::optional<HotkeyChord>& hold);
// The note on transcripts without a recorded duration; empty when there are none.
QString missingDurationNote(int missingDurationCount);
