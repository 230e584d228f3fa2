/*
 * Checks how log messages are built from printf-like formats and how a Logger hands them to the
 * installed sink. The format cases are data rows that call formatLogMessage while the table is
 * built, and formats() then only compares two strings. The last test goes through Logger and reads
 * back the category, level and finished text from a capturing sink.
 */
#include "CapturingLogSink.h"
#include "platform/Log.h"

#include <QtTest>

class TestLog : public QObject {
    Q_OBJECT

private slots:
    void formats_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("actual");
        using platform::formatLogMessage;
        QTest::newRow("public text") << "status=idle" << formatLogMessage("status=%{public}s", {"idle"});
        QTest::newRow("private text") << "text=<private>" << formatLogMessage("text=%{private}s", {"secret"});
        // Privacy is the default: a %s with no mark hides its value, so a forgotten mark does not
        // put text into the log.
        QTest::newRow("unmarked text is private") << "t=<private>" << formatLogMessage("t=%s", {QString("x")});
        QTest::newRow("public object") << "e=boom" << formatLogMessage("e=%{public}@", {QString("boom")});
        QTest::newRow("bool") << "kept=true held=false"
                              << formatLogMessage("kept=%{bool}d held=%{bool}d", {true, false});
        // Values are rounded, not cut: 2.349 with two digits gives 2.35.
        QTest::newRow("fixed precision") << "secs=2.35 rms=0.0100"
                                         << formatLogMessage("secs=%.2f rms=%.4f", {2.349, 0.01});
        QTest::newRow("integers") << "n=-3 u=7 big=9000000000"
                                  << formatLogMessage("n=%d u=%u big=%lld", {-3, 7u, 9000000000LL});
        QTest::newRow("width and padding") << "[  42][007]" << formatLogMessage("[%4d][%03d]", {42, 7});
        QTest::newRow("percent") << "100%" << formatLogMessage("100%%", {});
        // An argument that is not there leaves a visible marker in the message instead of reading
        // past the list.
        QTest::newRow("missing argument") << "a=<missing>" << formatLogMessage("a=%d", {});
        // Formats written with a precision argument, one digit after the point.
        QTest::newRow("star precision") << "discard reason=silence seconds=2.4 speech=0.0"
                                        << formatLogMessage("discard reason=%{public}s seconds=%.*f speech=%.*f",
                                                            {"silence", 1, 2.35, 1, 0.04});
        // A star takes its own argument ahead of the value: 2 is the precision, 1.5 the value,
        // giving 1.50. The s after the f is plain text, not a conversion.
        QTest::newRow("star precision then a unit") << "lane: timed out after 1.50s"
                                                    << formatLogMessage("%{public}s: timed out after %.*fs",
                                                                        {"lane", 2, 1.5});
        // Nine arguments serve seven conversions... three stars use up the 1s, so a formatter that
        // loses count shifts each value after the first star.
        QTest::newRow("chunk line")
            << "standard chunk 2/5 start=28.0s len=30.0s speech=12.3s words=31"
            << formatLogMessage("%{public}s chunk %ld/%ld start=%.*fs len=%.*fs speech=%.*fs words=%ld",
                                {"standard", 2, 5, 1, 28.0, 1, 30.0, 1, 12.34, 31});
        // A negative star width means left-aligned, as in printf: -4 with 7 gives the 7 followed
        // by three spaces.
        QTest::newRow("star width") << "[   7][7   ]" << formatLogMessage("[%*d][%*d]", {4, 7, -4, 7});
        // A negative precision counts as none given, so the usual six digits appear.
        QTest::newRow("negative star precision is none") << "x=0.500000" << formatLogMessage("x=%.*f", {-1, 0.5});
        // Marks can be combined in one pair of braces, separated by a comma.
        QTest::newRow("bool with public") << "skip true leadingSpace false"
                                          << formatLogMessage("skip %{bool,public}d leadingSpace %{bool,public}d",
                                                              {true, false});
        QTest::newRow("long integers") << "transcribing for 120s" << formatLogMessage("transcribing for %lds", {120L});
        QTest::newRow("private number") << "n=<private>" << formatLogMessage("n=%{private}d", {42});
        QTest::newRow("non-ASCII literal") << "Loading model… 3" << formatLogMessage("Loading model… %d", {3});
    }

    void formats()
    {
        QFETCH(QString, expected);
        QFETCH(QString, actual);
        QCOMPARE(actual, expected);
    }

    void loggersWriteCategoryAndLevelToTheInstalledSink()
    {
        // Installed before the first message, since only what is logged while the capture is in
        // place can be read back.
        ScopedLogCapture capture;
        const platform::Logger hotkey("hotkey");
        hotkey.info("press status=%{public}s", "idle");
        hotkey.notice("ignored");
        hotkey.error("watchdog fired after %.1f s", 3.0);
        const auto records = capture->records();
        // All three levels arrive, info included: nothing is filtered out before the sink.
        QCOMPARE(records.size(), 3);
        // The logger was given only a category, so the subsystem is filled in on the way to the
        // sink.
        QCOMPARE(records[0].subsystem, QStringLiteral("com.orvendale.kib"));
        QCOMPARE(records[0].category, QStringLiteral("hotkey"));
        QCOMPARE(records[0].level, platform::LogLevel::Info);
        QCOMPARE(records[1].level, platform::LogLevel::Notice);
        QCOMPARE(records[2].level, platform::LogLevel::Error);
        QCOMPARE(records[2].message, QStringLiteral("watchdog fired after 3.0 s"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
