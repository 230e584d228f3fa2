/*
 * Checks the calculations behind the history's figures: which entries a retention period or time
 * range keeps, what a search finds, and how words, speed, applications and durations are summed up
 * and worded. The dates are fixed instants in UTC, while the cut-offs are worked out in a fixed
 * New York calendar, so neither today's date nor the machine's zone affects a result. Small
 * builders make the entries, and most list tests expect slices or picks of their own input, which
 * checks the order as well.
 */
#include "dictation/history/DurationText.h"
#include "dictation/history/HistoryRetention.h"
#include "dictation/history/HistorySummary.h"
#include "dictation/history/HistoryTimeRange.h"

#include <QtTest>

namespace {

QDateTime utc(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Each call makes a new id, so two entries built from the same arguments are still different
// values. The word count is fixed at 2 and is not taken from the text.
HistoryEntry entry(const QDateTime& at, const QString& text = "a b", std::optional<QString> app = std::nullopt,
                   std::optional<QString> bundle = std::nullopt, double seconds = 1)
{
    return {QUuid::createUuid(), text, at, seconds, 2, std::move(app), std::move(bundle)};
}

// Sets the word count directly; the text stays "x" and has no bearing on it.
HistoryEntry withWords(int words, double seconds)
{
    HistoryEntry e = entry(utc(2025, 1, 1), "x", std::nullopt, std::nullopt, seconds);
    e.wordCount = words;
    return e;
}

const UserCalendar kNewYork("en_US", "America/New_York");

}  // namespace

class TestHistoryFigures : public QObject {
    Q_OBJECT

private slots:
    void rawValues()
    {
        for (const auto value : HistoryRetention::allCases) {
            // Every case must survive the trip to its raw value and back. The raw values are
            // matched exactly, so "Week" with a capital is refused below.
            QCOMPARE(HistoryRetention::fromRawValue(HistoryRetention(value).rawValue()), HistoryRetention(value));
        }
        QCOMPARE(HistoryRetention::fromRawValue("Week"), std::nullopt);
        QCOMPARE(HistoryTimeRange::fromRawValue("sevenDays"), HistoryTimeRange(HistoryTimeRange::sevenDays));
        QCOMPARE(HistoryTimeRange::fromRawValue("7days"), std::nullopt);
        QCOMPARE(HistoryRetention(HistoryRetention::forever).entryLimit(), std::nullopt);
        QCOMPARE(HistoryRetention(HistoryRetention::day).entryLimit(), 500);
    }

    // Cut-offs are calendar arithmetic in the user's zone: the same wall-clock time a day or
    // a month earlier, whatever the length of that day.
    void pruneCutoffs_data()
    {
        QTest::addColumn<int>("retention");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("cutoff");
        // 31 March, 12:00 in New York (daylight time) -> 28 February, 12:00 (standard time).
        QTest::newRow("month from 31 March") << int(HistoryRetention::month) << utc(2025, 3, 31, 16)
                                             << utc(2025, 2, 28, 17);
        // 31 March has no counterpart in February, so the day is cut to the month's last, which is
        // the 29th in 2024.
        QTest::newRow("month in a leap year") << int(HistoryRetention::month) << utc(2024, 3, 31, 16)
                                              << utc(2024, 2, 29, 17);
        // The day after the spring change is 23 hours long.
        QTest::newRow("day across the clock change") << int(HistoryRetention::day) << utc(2025, 3, 10, 16)
                                                     << utc(2025, 3, 9, 16);
        // The clocks change on 9 March, inside this week, so noon to noon is 167 hours and not
        // 168.
        QTest::newRow("week") << int(HistoryRetention::week) << utc(2025, 3, 12, 16) << utc(2025, 3, 5, 17);
    }

    void pruneCutoffs()
    {
        QFETCH(int, retention);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, cutoff);
        // One entry lies exactly on the cut-off and stays; the one a second older goes. The last
        // entry is recent again, so pruning has to look past the first old entry instead of
        // stopping there.
        const QList<HistoryEntry> entries{entry(now), entry(cutoff), entry(cutoff.addSecs(-1)), entry(now)};
        const auto kept = HistoryRetention::prune(entries, HistoryRetention::Value(retention), now, kNewYork);
        QCOMPARE(kept, entries.mid(0, 2) + entries.mid(3));
    }

    void foreverKeepsEverything()
    {
        // The list runs from oldest to newest and must come back that way: with no limit to apply,
        // retained does not sort it either.
        const QList<HistoryEntry> entries{entry(utc(2000, 1, 1)), entry(utc(2025, 1, 1))};
        QCOMPARE(HistoryRetention::prune(entries, HistoryRetention::forever, utc(2025, 1, 2), kNewYork), entries);
        QCOMPARE(HistoryRetention::retained(entries, HistoryRetention::forever, utc(2025, 1, 2), kNewYork), entries);
    }

    void retainedSortsAndCuts()
    {
        const QDateTime now = utc(2025, 5, 1);
        QList<HistoryEntry> history;
        for (int i = 0; i < 800; ++i) {
            // 7 and 800 share no factor, so each offset from 0 to 799 minutes occurs once, in
            // shuffled order: 0, 7, 14 and so on, wrapping round to 5 after 798.
            history.append(entry(now.addSecs(-60 * ((i * 7) % 800))));
        }
        const auto kept = HistoryRetention::retained(history, HistoryRetention::month, now, kNewYork);
        // All 800 entries fall within about 13 hours, so the month drops none and the limit of 500
        // alone removes 300. The newest are kept, at offsets 0 to 499 minutes, which puts the last
        // one inside the 500 minutes checked below.
        QCOMPARE(history.size() - kept.size(), 300);
        QCOMPARE(kept.first().createdAt, now);
        QVERIFY(kept.last().createdAt > kept.first().createdAt.addSecs(-60 * 500));
    }

    void timeRange()
    {
        const QDateTime now = utc(2025, 4, 10, 16);
        // Noon in New York is 16:00 UTC on all the cut-off days. The second entry lies exactly
        // seven days back and counts, the third is an hour too old, and the fourth lies exactly
        // thirty days back and counts.
        const QList<HistoryEntry> entries{entry(now), entry(utc(2025, 4, 3, 16)), entry(utc(2025, 4, 3, 15)),
                                          entry(utc(2025, 3, 11, 16)), entry(utc(2025, 3, 1))};
        QCOMPARE(HistoryTimeRange::filter(entries, HistoryTimeRange::all, now, kNewYork), entries);
        QCOMPARE(HistoryTimeRange::filter(entries, HistoryTimeRange::sevenDays, now, kNewYork), entries.mid(0, 2));
        QCOMPARE(HistoryTimeRange::filter(entries, HistoryTimeRange::thirtyDays, now, kNewYork), entries.mid(0, 4));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        // Positions in the list that search() builds, in the order the results must have.
        QTest::addColumn<QList<int>>("found");
        QTest::newRow("blank query finds all") << " \t\n" << QList<int>{0, 1, 2};
        QTest::newRow("text, any case") << "MEETING" << QList<int>{0};
        QTest::newRow("trimmed") << "  notes " << QList<int>{1};
        QTest::newRow("bundle identifier in capitals") << "ORG.EXAMPLE" << QList<int>{1};
        QTest::newRow("app name") << "mail" << QList<int>{2};
        // Case folding turns the sharp s into "ss", so the query matches "Hauptstraße";
        // lower-casing alone would not.
        QTest::newRow("folded accents and sharp s") << "STRASSE" << QList<int>{2};
        QTest::newRow("nothing") << "absent" << QList<int>{};
    }

    void search()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, found);
        const QList<HistoryEntry> entries{entry(utc(2025, 1, 3), "The meeting moved"),
                                          entry(utc(2025, 1, 2), "x", "Notes", "org.Example.notes"),
                                          entry(utc(2025, 1, 1), "Hauptstraße 5", "Mail")};
        QList<HistoryEntry> expected;
        for (const int i : found) {
            expected.append(entries[i]);
        }
        QCOMPARE(HistoryEntry::search(entries, query), expected);
    }

    void summary()
    {
        QCOMPARE(summarizeHistory({}), HistorySummary());
        QCOMPARE(wordsPerMinuteText(0, 0, 0), QString("0 WPM"));

        const HistorySummary s = summarizeHistory({withWords(100, 60), withWords(20, 30), withWords(5, 0),
                                                   withWords(5, -4), withWords(1, std::nan(""))});
        // Words count even where the duration is unusable: 100 + 20 + 5 + 5 + 1. Only 60 and 30
        // seconds add to the time, so the speed is 131 words over 1.5 minutes.
        QCOMPARE(s.words, 131);
        QCOMPARE(s.spokenSeconds, 90.0);
        QCOMPARE(s.missingDurationCount, 2);
        QCOMPARE(s.wordsPerMinute, 131 / 1.5);

        const HistorySummary eighty = summarizeHistory({withWords(120, 90)});
        QCOMPARE(eighty.wordsPerMinute, 80.0);
        QCOMPARE(wordsPerMinuteText(eighty.words, eighty.wordsPerMinute, eighty.spokenSeconds), QString("80 WPM"));
        // Words without any spoken time have no speed, hence the dash. No words at all give "0
        // WPM" instead, as checked above.
        QCOMPARE(wordsPerMinuteText(10, 0, 0), QString("—"));
        // A half rounds up, where rounding to even would give 80.
        QCOMPARE(wordsPerMinuteText(10, 80.5, 10), QString("81 WPM"));
    }

    void distinctApps()
    {
        const auto at = utc(2025, 1, 1);
        // Names are compared trimmed and without case, so "editor " joins "Editor" although it has
        // no bundle identifier.
        QCOMPARE(countDistinctApps({entry(at, "x", "Editor", "org.editor"), entry(at, "x", "editor "),
                                    entry(at, "x", "Terminal")}),
                 2);
        // Blank names and identifiers count as no application. The other two join through their
        // identifier, though only one has a name.
        QCOMPARE(countDistinctApps({entry(at, "x", " ", " "), entry(at, "x", std::nullopt, "ORG.A"),
                                    entry(at, "x", "A", "org.a")}),
                 1);
    }

    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0.0 << "0 s";
        QTest::newRow("59.4") << 59.4 << "59 s";
        // Rounding comes before the unit is chosen: 59.5 becomes 60 seconds and so a minute. In
        // the same way 3570 seconds are 59.5 minutes, which round to 60 and show as an hour.
        QTest::newRow("59.5") << 59.5 << "1 min";
        QTest::newRow("89") << 89.0 << "1 min";
        QTest::newRow("90") << 90.0 << "2 min";
        QTest::newRow("3569") << 3569.0 << "59 min";
        QTest::newRow("3570") << 3570.0 << "1 h";
        QTest::newRow("5400") << 5400.0 << "1 h 30 min";
        QTest::newRow("7500") << 7500.0 << "2 h 5 min";
        QTest::newRow("negative") << -5.0 << "0 s";
        QTest::newRow("not a number") << std::nan("") << "0 s";
    }

    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        // The leading colons are needed because this method has the same name as the function it
        // tests and would hide it.
        QCOMPARE(::durationText(seconds), text);
    }
};

// These tests need no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestHistoryFigures)
#include "test_history_figures.moc"
