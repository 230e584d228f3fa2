/*
 * Checks the dictation statistics: what a take saves, how takes age out, how the document is read
 * and written, and the typing speed setting. Time saved is the typing time at the given words per
 * minute minus the spoken seconds, never below zero. Folding keeps the takes of the last eight
 * days and adds the savings of older ones to the archived sum, so the total is that sum plus the
 * savings of the kept takes. Dates are relative to kNow, which keeps the results independent of
 * the day of the run.
 */
#include "core/ApplicationSupport.h"
#include "dictation/stats/DictationStatsFile.h"
#include "dictation/stats/DictationStatsWriter.h"
#include "dictation/stats/TypingSpeed.h"

#include "TaskResult.h"
#include "VirtualClock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QDateTime kNow(QDate(2025, 6, 10), QTime(9, 0, 0), Qt::UTC);

DictationStatTake take(int words, double seconds, const QDateTime& at = kNow)
{
    return {words, seconds, at};
}

HistoryEntry historyEntry(const QString& text, double seconds, const QDateTime& at, int storedCount)
{
    return {QUuid::createUuid(), text, at, seconds, storedCount, std::nullopt, std::nullopt};
}

}  // namespace

class TestStatsStore : public QObject {
    Q_OBJECT

private slots:
    void savedSecondsOfATake_data()
    {
        QTest::addColumn<int>("words");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("wpm");
        QTest::addColumn<double>("saved");
        // Typing 30 words at 40 a minute takes 45 s, and 45 - 6 leaves 39.
        QTest::newRow("30 words in 6 s at 40") << 30 << 6.0 << 40.0 << 39.0;
        // 10 words take 15 s to type, 5 s less than speaking them, so the result stops at 0
        // instead of -5.
        QTest::newRow("slower than typing") << 10 << 20.0 << 40.0 << 0.0;
        QTest::newRow("no words") << 0 << 0.0 << 40.0 << 0.0;
        QTest::newRow("no typing speed") << 10 << 1.0 << 0.0 << 0.0;
        QTest::newRow("not a number") << 10 << std::nan("") << 40.0 << 0.0;
    }

    void savedSecondsOfATake()
    {
        QFETCH(int, words);
        QFETCH(double, seconds);
        QFETCH(double, wpm);
        QFETCH(double, saved);
        QCOMPARE(take(words, seconds).savedSeconds(wpm), saved);
    }

    void foldKeepsTheWindowAndArchivesOlderTakes()
    {
        DictationStatsDocument document;
        document.words = 60;
        document.spokenSeconds = 12;
        document.archivedSavedSeconds = 5;
        // 691200 s is exactly eight days: that take is still kept, and the one a millisecond older
        // is archived.
        document.takes = {take(30, 6, kNow.addSecs(-691200)), take(30, 6, kNow.addMSecs(-691200001))};
        const auto folded = DictationStatsDocument::foldOldTakes(document, kNow, 40);
        QCOMPARE(folded.takes, QList<DictationStatTake>({document.takes.first()}));
        // Each take saves 39 s at 40 words a minute. The archived one raises 5 to 44, and the
        // total is 39 kept plus 44.
        QCOMPARE(folded.archivedSavedSeconds, 5.0 + 39.0);
        QCOMPARE(folded.savedSeconds, 39.0 + 44.0);
        // Folding moves savings only; the totals of 60 words and 12 s already include both takes.
        QCOMPARE(folded.words, 60);
        QCOMPARE(folded.spokenSeconds, 12.0);
    }

    void newTypingSpeedRecomputesOnlyKeptTakes()
    {
        DictationStatsDocument document;
        document.archivedSavedSeconds = 100;
        document.words = 120;
        document.spokenSeconds = 20;
        document.takes = {take(40, 0), take(80, 20)};
        const auto at40 = DictationStatsDocument::foldOldTakes(document, kNow, 40);
        const auto at80 = DictationStatsDocument::foldOldTakes(at40, kNow, 80);
        // At 40 a minute the takes save 60 - 0 and 120 - 20 s; at 80 they save 30 - 0 and 60 - 20.
        // The archived 100 s stay as they are, because the takes behind them are gone and cannot
        // be worked out again.
        QCOMPARE(at40.savedSeconds - 100, 60.0 + 100.0);
        QCOMPARE(at80.savedSeconds - 100, 30.0 + 40.0);
        QCOMPARE(at80.archivedSavedSeconds, 100.0);
        QCOMPARE(at80.words, 120);
        QCOMPARE(at80.spokenSeconds, 20.0);
    }

    void seeding()
    {
        const QList<HistoryEntry> history{historyEntry("one two three", 2, kNow.addDays(-1), 3),
                                          historyEntry("four five", -1, kNow.addDays(-9), 99),
                                          historyEntry("six", std::nan(""), kNow.addDays(-20), 1)};
        const auto seeded = DictationStatsDocument::empty().seededFrom(history);
        QVERIFY(seeded.seeded);
        QCOMPARE(seeded.words, 6);  // counted from the texts, not the stored 99
        // Negative and NaN lengths count as 0, so only the first entry's 2 s remain.
        QCOMPARE(seeded.spokenSeconds, 2.0);
        QCOMPARE(seeded.takes, QList<DictationStatTake>({take(3, 2, kNow.addDays(-1)), take(2, 0, kNow.addDays(-9)),
                                                         take(1, 0, kNow.addDays(-20))}));

        const auto launched = DictationStatsDocument::foldOldTakes(seeded, kNow, 40);
        QCOMPARE(launched.takes.size(), 1);
        // The archived takes of 2 and 1 words, both with 0 s, give 3 and 1.5 s. The kept one gives
        // 4.5 - 2 = 2.5.
        QCOMPARE(launched.archivedSavedSeconds, 3.0 + 1.5);
        QCOMPARE(launched.savedSeconds, 2.5 + 4.5);

        // Only an untouched document is seeded; any other just becomes seeded.
        DictationStatsDocument counted;
        counted.words = 7;
        const auto marked = counted.seededFrom(history);
        QVERIFY(marked.seeded);
        QCOMPARE(marked.words, 7);
        QVERIFY(marked.takes.isEmpty());
        QCOMPARE(DictationStatsDocument::empty().seededFrom({}).seeded, true);
    }

    void recordingATake()
    {
        DictationStatsDocument document;
        document.seeded = false;
        document.takes = {take(30, 6, kNow.addDays(-10))};
        // An infinite length counts as 0. Recording also folds: the ten-day-old take goes to the
        // archive with its 39 s, and the three new words save 4.5.
        const auto recorded = document.recordingTake("a b c", std::numeric_limits<double>::infinity(), kNow, 40);
        QVERIFY(recorded.seeded);
        QCOMPARE(recorded.words, 3);
        QCOMPARE(recorded.spokenSeconds, 0.0);
        QCOMPARE(recorded.takes, QList<DictationStatTake>({take(3, 0, kNow)}));
        QCOMPARE(recorded.archivedSavedSeconds, 39.0);
        QCOMPARE(recorded.savedSeconds, 39.0 + 4.5);
    }

    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<double>("archived");
        QTest::newRow("archived missing reads 0")
            << QByteArray(R"({"savedSeconds": 1, "seeded": true, "spokenSeconds": 2, "takes": [], "words": 3})") << true
            << 0.0;
        QTest::newRow("archived null reads 0")
            << QByteArray(R"({"archivedSavedSeconds": null, "savedSeconds": 1, "seeded": true, "spokenSeconds": 2,
                             "takes": [], "words": 3})")
            << true << 0.0;
        // Unlike the archived sum, a missing seeded flag or takes list fails the whole document.
        QTest::newRow("seeded missing") << QByteArray(R"({"savedSeconds": 1, "spokenSeconds": 2, "takes": [],
                                                          "words": 3})")
                                        << false << 0.0;
        QTest::newRow("takes missing") << QByteArray(R"({"savedSeconds": 1, "seeded": true, "spokenSeconds": 2,
                                                         "words": 3})")
                                       << false << 0.0;
        // One unreadable take rejects the whole document instead of being skipped.
        QTest::newRow("take with a bad date")
            << QByteArray(R"({"savedSeconds": 1, "seeded": true, "spokenSeconds": 2, "words": 3,
                             "takes": [{"at": "yesterday", "spokenSeconds": 1, "words": 1}]})")
            << false << 0.0;
        QTest::newRow("words as a string")
            << QByteArray(R"({"savedSeconds": 1, "seeded": true, "spokenSeconds": 2, "takes": [], "words": "3"})")
            << false << 0.0;
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        QFETCH(double, archived);
        const auto document = DictationStatsDocument::decode(bytes);
        QCOMPARE(document.has_value(), decodes);
        if (document) {
            QCOMPARE(document->archivedSavedSeconds, archived);
        }
    }

    void roundTripOfEveryField()
    {
        QTemporaryDir dir;
        const DictationStatsFile file{dir.filePath("stats.json")};
        DictationStatsDocument document;
        document.words = 1234;
        document.spokenSeconds = 456.75;
        document.savedSeconds = 78.125;
        document.archivedSavedSeconds = 9.5;
        document.seeded = true;
        document.takes = {take(3, 1.25, kNow.addSecs(-5)), take(0, 0, kNow)};
        file.save(document, kNow);
        QCOMPARE(file.read(), document);
        const QByteArray bytes = *readDocumentFile(file.fileURL);
        // Pins the order of the keys in the file. The value 1234 picks the document's own "words"
        // and not one inside a take.
        QVERIFY(bytes.indexOf("\"archivedSavedSeconds\"") < bytes.indexOf("\"savedSeconds\""));
        QVERIFY(bytes.indexOf("\"takes\"") < bytes.indexOf("\"words\": 1234"));
    }

    void nonFiniteNumbersNeverReachTheFile()
    {
        DictationStatsDocument document;
        document.spokenSeconds = std::numeric_limits<double>::infinity();
        document.savedSeconds = std::nan("");
        document.takes = {take(1, -std::numeric_limits<double>::infinity())};
        // JSON has no form for infinity or NaN, so encoding has to replace them; here they come
        // back as 0.
        const auto decoded = DictationStatsDocument::decode(document.encode());
        QVERIFY(decoded);
        QCOMPARE(decoded->spokenSeconds, 0.0);
        QCOMPARE(decoded->savedSeconds, 0.0);
        QCOMPARE(decoded->takes.first().spokenSeconds, 0.0);
    }

    void writerRunsOffTheMainThreadAndKeepsTheOrder()
    {
        QTemporaryDir dir;
        VirtualClock clock;
        clock.setWallNow(kNow);
        const DictationStatsWriter writer(dir.filePath("stats.json"), clock);
        QCOMPARE(writer.queue().name(), QString("com.orvendale.kib.stats"));
        TaskResult<bool> last;
        for (int words = 1; words <= 40; ++words) {
            DictationStatsDocument document;
            document.words = words;
            // Each save replaces the handle, so only the last task is waited for. If the queue
            // reordered the writes, the file could end with fewer than 40 words.
            last = startTask(writer.save(document));
        }
        QVERIFY(clock.runUntil([&] { return last->has_value(); }));
        // false comes back although the write has landed, so it does not mark a failure.
        QCOMPARE(**last, false);
        QCOMPARE(DictationStatsFile{writer.fileURL()}.read()->words, 40);
    }

    // A write that fails is dropped; the next one writes the whole document.
    void writerDropsAFailureAndWritesWholeNextTime()
    {
        QTemporaryDir dir;
        VirtualClock clock;
        clock.setWallNow(kNow);
        // A plain file sits where the parent folder should be, so stats.json cannot be created
        // beneath it.
        QFile blocker(dir.filePath("folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const DictationStatsWriter writer(dir.filePath("folder/stats.json"), clock);
        DictationStatsDocument document;
        document.words = 5;
        document.takes = {take(5, 1)};
        auto failed = startTask(writer.save(document));
        QVERIFY(clock.runUntil([&] { return failed->has_value(); }));
        QVERIFY(!QFileInfo::exists(writer.fileURL()));

        // With the blocker gone, the write has to create the folder itself.
        QVERIFY(QFile::remove(blocker.fileName()));
        bool done = false;
        writer.write(document, [&](bool) { done = true; });
        // write() answers through its callback, and done must be set by the time the queue is
        // idle, without running the clock.
        writer.queue().waitIdle();
        QVERIFY(done);
        QCOMPARE(DictationStatsFile{writer.fileURL()}.read(), document);
    }

    void typingSpeedSetting_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("wpm");
        // With nothing stored the speed is 40; stored values are held between 10 and 200.
        QTest::newRow("absent") << QVariant() << 40;
        QTest::newRow("5 reads 10") << QVariant(qint64(5)) << 10;
        QTest::newRow("500 reads 200") << QVariant(qint64(500)) << 200;
        QTest::newRow("in range") << QVariant(qint64(65)) << 65;
        QTest::newRow("text number") << QVariant(QString("90")) << 90;
        // Text that is no number ends at the lower bound of 10, not at the default of 40.
        QTest::newRow("unparseable text") << QVariant(QString("fast")) << 10;
    }

    void typingSpeedSetting()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, wpm);
        platform::MemoryUserDefaults defaults;
        // An invalid QVariant stands for the absent key, so nothing is stored for that row.
        if (stored.isValid()) {
            defaults.setObject("kib.typingWPM", stored);
        }
        QCOMPARE(readTypingWordsPerMinute(defaults), wpm);
    }
};

QTEST_GUILESS_MAIN(TestStatsStore)
#include "test_stats_store.moc"
