/*
 * Works out the time saved today and this week from the recent takes, and words the hints and
 * notes of the Home section. Nothing is kept between calls: each result follows from the
 * arguments.
 */
#include "windows/HomeFigures.h"

RecentTimeSaved recentTimeSaved(const QList<DictationStatTake>& takes, int typingWordsPerMinute,
                                const QDateTime& now, const UserCalendar& calendar)
{
    RecentTimeSaved saved;
    const std::optional<QDateTime> today = calendar.startOfDay(now);
    // Without a start of the day there is nothing to compare with, and both sums stay 0.
    if (!today) {
        return saved;
    }
    const QDateTime week = calendar.startOfWeek(now).value_or(*today);
    for (const DictationStatTake& take : takes) {
        const double seconds = take.savedSeconds(typingWordsPerMinute);
        // The two sums overlap. With a week that starts on Monday, a take from Wednesday that
        // saved 30 seconds adds 30 to both on that day, and from Thursday on only to the week.
        if (take.at >= *today) {
            saved.today += seconds;
        }
        if (take.at >= week) {
            saved.thisWeek += seconds;
        }
    }
    return saved;
}

QString typingEstimateText(int typingWordsPerMinute)
{
    return QStringLiteral("Estimated at %1 wpm typing speed.").arg(typingWordsPerMinute);
}

QString homeShortcutHint(const HotkeyChord& toggle, const std::optional<HotkeyChord>& hold)
{
    if (!hold) {
        return QStringLiteral("Press the shortcut to dictate into the focused app.");
    }
    return QStringLiteral("Press %1 to toggle, or hold %2.").arg(toggle.displayText(), hold->displayText());
}

QString missingDurationNote(int missingDurationCount)
{
    if (missingDurationCount < 1) {
        return {};
    }
    const QString subject = missingDurationCount == 1 ? QStringLiteral("transcript has")
                                                      : QStringLiteral("transcripts have");
    return QStringLiteral("%1 %2 no recorded duration, so they add words but no speaking time. New dictations "
                          "store how long you spoke.")
        .arg(missingDurationCount)
        .arg(subject);
}
