/*
 * Exercises the helpers that keep JSON documents on disk: setting a damaged file aside, replacing
 * a document atomically, finding the support folder, and reading or writing dates and UUIDs. Most
 * file tests go through save(), which runs the set-aside and then the write as a store would, and
 * then inspect the folder's entries and bytes. The tests share one temporary folder, which init()
 * empties and rebuilds before each run. Data-driven tests take their rows from the slot of the
 * same name ending in _data. Fixed instants keep the expected file names exact.
 */
#include "core/ApplicationSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Leading part of a set-aside name. With kNow's stamp it gives
// history.corrupt-20240501-090307.json.
const QString kStem = QStringLiteral("history.corrupt");

// A small document of the history's kind: an array of objects, each with a strict date and an
// identifier. Anything else does not decode.
bool decodesAsHistory(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return false;
    }
    const QJsonArray entries = document.array();
    // all_of is true for an empty array, so "[]" counts as a healthy document with no entries.
    return std::all_of(entries.begin(), entries.end(), [](const QJsonValue& entry) {
        const QJsonObject object = entry.toObject();
        // toObject() turns a non-object value into an empty object instead of failing, so the kind
        // of the entry is tested as well. A missing key becomes an empty string, which the parsers
        // have to refuse.
        return entry.isObject() && parseUuid(object.value("id").toString()) &&
               parseIso8601Strict(object.value("createdAt").toString());
    });
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Month, day, hour, minute and second all have one digit, so a stamp that lost its zero padding
// would show up in every file name built from it.
const QDateTime kNow = utc(2024, 5, 1, 9, 3, 7);
const QByteArray kNewDocument = R"([{"createdAt": "2024-05-01T09:03:07Z", "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF"}])";

QByteArray contents(const QString& path)
{
    // A failed read becomes a marker text, so the caller's comparison fails with a visible
    // difference.
    return readDocumentFile(path).value_or("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The check macros return from this helper alone; the calling test carries on with the failure
    // recorded. WriteOnly truncates whatever was there, and the file is flushed and closed when
    // the QFile goes out of scope.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Whether a process has a file open inside a folder.
bool writesInto(pid_t pid, const QString& folder)
{
    // On Linux each entry here is a symbolic link named after a descriptor and pointing at the
    // open file. A process that has gone yields an empty list, hence false.
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir leaves out links whose target does not exist unless System is given, and an unnamed
    // temporary file is such a target.
    const QStringList names = QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
        // The trailing slash keeps a sibling such as "docs2" from matching "docs".
        return QFile::symLinkTarget(fds + "/" + name).startsWith(folder + "/");
    });
}

// Sets an environment variable for the length of a scope and puts the earlier state back at the
// end. The name is kept as a bare pointer, so it must outlive the object; string literals do.
class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name))
    {
        // Must be asked before qputenv(), after which the variable is set in any case.
        had_ = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so the
        // flag decides between restoring and removing.
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_ = false;
};

}  // namespace

class TestApplicationSupport : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, and its destructor deletes the folder from disk.
    QTemporaryDir dir_;

    // The document sits one level down, so files that tests put directly in the temporary folder
    // do not show up in entries().
    QString documentPath() const { return dir_.filePath("docs/history.json"); }
    QString folder() const { return dir_.filePath("docs"); }
    QStringList entries() const { return folderEntryNames(folder()); }

    // What every store's save does: set aside, then write.
    void save(const QByteArray& bytes, const QDateTime& now)
    {
        // Has to come before the write, which would otherwise replace the damaged bytes before
        // they were kept.
        quarantineIfCorrupt(documentPath(), kStem, decodesAsHistory, now);
        writeDocumentAtomically(documentPath(), bytes);
    }

private slots:
    void init()
    {
        // Removes the temporary folder itself, not just its contents; mkpath() then makes it again
        // along with docs. Qt Test calls init() before each test function and before each data
        // row, so no row sees the files of the one before.
        QVERIFY(QDir(dir_.path()).removeRecursively());
        QVERIFY(QDir().mkpath(folder()));
    }

    void firstSaveWritesWithoutSetAside()
    {
        save(kNewDocument, kNow);
        // Comparing the whole listing also shows that the write left no temporary file behind.
        QCOMPARE(entries(), QStringList{"history.json"});
        QCOMPARE(contents(documentPath()), kNewDocument);
    }

    void saveMakesAMissingFolder()
    {
        QVERIFY(QDir(folder()).removeRecursively());
        save(kNewDocument, kNow);
        QCOMPARE(contents(documentPath()), kNewDocument);
    }

    void validDocumentIsReplacedInPlace()
    {
        // Lower-case and nil identifiers both decode, so this older document must not be taken for
        // a damaged one.
        const QByteArray older = R"([{"createdAt": "2020-01-01T00:00:00Z", "id": "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
                                     {"createdAt": "2020-01-02T00:00:00Z", "id": "00000000-0000-0000-0000-000000000000"}])";
        writeFile(documentPath(), older);
        save(kNewDocument, kNow);
        QCOMPARE(entries(), QStringList{"history.json"});
        QCOMPARE(contents(documentPath()), kNewDocument);
    }

    void damagedDocumentIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        // An existing file of zero bytes is damage, unlike a missing file, which
        // firstSaveWritesWithoutSetAside() expects to leave no backup.
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("[{\"createdAt\": ");
        // Well-formed JSON, but the top level is an object where decodesAsHistory() wants an
        // array.
        QTest::newRow("wrong shape") << QByteArray(R"({"entries": []})");
        QTest::newRow("required key missing") << QByteArray(R"([{"createdAt": "2024-05-01T09:03:07Z"}])");
        QTest::newRow("date with a fraction")
            << QByteArray(R"([{"createdAt": "2024-05-01T09:03:07.250Z", "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF"}])");
        QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe[]");
    }

    void damagedDocumentIsSetAside()
    {
        QFETCH(QByteArray, damaged);
        writeFile(documentPath(), damaged);
        save(kNewDocument, kNow);
        QCOMPARE(entries(), QStringList({"history.corrupt-20240501-090307.json", "history.json"}));
        // The backup must hold the damaged bytes unchanged, even those that are not valid text.
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307.json"), damaged);
        QCOMPARE(contents(documentPath()), kNewDocument);
    }

    void folderAtTheDocumentPathIsSetAside()
    {
        // mkpath() makes history.json itself a folder, so there is no document to read there. It
        // has to be moved whole, with the nested file inside, before the new document can take the
        // path.
        QVERIFY(QDir().mkpath(documentPath() + "/inner"));
        writeFile(documentPath() + "/inner/keep.txt", "kept");
        save(kNewDocument, kNow);
        QCOMPARE(entries(), QStringList({"history.corrupt-20240501-090307.json", "history.json"}));
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307.json/inner/keep.txt"), QByteArray("kept"));
        QCOMPARE(contents(documentPath()), kNewDocument);
    }

    void setAsideNamesCountWithinOneSecond()
    {
        for (const QByteArray damaged : {"one", "two", "three"}) {
            writeFile(documentPath(), damaged);
            save(kNewDocument, kNow);
        }
        // A millisecond later is the same second.
        writeFile(documentPath(), "four");
        // 09:03:07.999 still gives the stamp 090307, so this backup shares the numbering and
        // becomes -4. The first backup of a second carries no number and the next one is -2.
        save(kNewDocument, kNow.addMSecs(999));
        // The plain name comes after the numbered ones because '-' sorts before '.'.
        QCOMPARE(entries(), QStringList({"history.corrupt-20240501-090307-2.json", "history.corrupt-20240501-090307-3.json",
                                         "history.corrupt-20240501-090307-4.json", "history.corrupt-20240501-090307.json",
                                         "history.json"}));
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307.json"), QByteArray("one"));
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307-2.json"), QByteArray("two"));
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307-4.json"), QByteArray("four"));
    }

    void setAsideNamesSkipFoldersAndCompareCase()
    {
        // A folder occupies the plain name as much as a file would, so the search moves on to -2.
        // The upper-case file is a different name there, which relies on a case-sensitive file
        // system, so -2 is free and both files survive.
        QVERIFY(QDir().mkpath(folder() + "/history.corrupt-20240501-090307.json"));
        writeFile(folder() + "/HISTORY.CORRUPT-20240501-090307-2.json", "other");
        writeFile(documentPath(), "damaged");
        save(kNewDocument, kNow);
        QCOMPARE(contents(folder() + "/history.corrupt-20240501-090307-2.json"), QByteArray("damaged"));
        QCOMPARE(contents(folder() + "/HISTORY.CORRUPT-20240501-090307-2.json"), QByteArray("other"));
    }

    void failedListingNeverOverwrites()
    {
        const QString taken = folder() + "/history.corrupt-20240501-090307.json";
        writeFile(taken, "earlier backup");
        writeFile(documentPath(), "damaged");
        // Stands in for the folder listing and reports nothing, so the plain name looks free
        // although a backup already holds it. The move itself then has to refuse to overwrite.
        const auto noListing = [](const QString&) { return QStringList(); };
        try {
            quarantineIfCorrupt(documentPath(), kStem, decodesAsHistory, kNow, noListing);
            QFAIL("the move must fail");
        } catch (const DocumentError& error) {
            QVERIFY(error.errorDescription().contains("history.corrupt-20240501-090307.json"));
        }
        QCOMPARE(contents(documentPath()), QByteArray("damaged"));
        QCOMPARE(contents(taken), QByteArray("earlier backup"));
        // Just the document and the earlier backup: the failed move left nothing else behind.
        QCOMPARE(entries().size(), 2);
    }

    void writeFailuresThrow()
    {
        // The document's folder cannot be made: a file stands where it should be.
        writeFile(dir_.filePath("blocker"), "file");
        QVERIFY_THROWS_EXCEPTION(DocumentError, writeDocumentAtomically(dir_.filePath("blocker/history.json"), "[]"));
        // A folder stands at the document's path.
        QVERIFY(QDir().mkpath(documentPath()));
        QVERIFY_THROWS_EXCEPTION(DocumentError, writeDocumentAtomically(documentPath(), "[]"));
    }

    void crashDuringWriteLeavesTheOldDocument()
    {
        const QByteArray older = "[]";
        writeFile(documentPath(), older);
        // 64 MiB, so that writing lasts long enough for the polling below to catch it.
        const QByteArray large(64 * 1024 * 1024, ' ');

        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            writeDocumentAtomically(documentPath(), large);
            // _exit() skips destructors and exit handlers. An ordinary exit in the child could run
            // cleanup that belongs to the parent, such as deleting the shared temporary folder.
            _exit(0);
        }
        // Kill the writer while it holds a file open in the document's folder: its temporary
        // file, which may have no name yet.
        bool killedMidway = false;
        // 100,000 polls with a pause of 50 microseconds make at least five seconds of watching.
        for (int polls = 0; polls < 100'000 && !killedMidway; ++polls) {
            // With WNOHANG this returns at once, and gives the child's id only when it has already
            // ended, which also reaps it.
            if (waitpid(child, nullptr, WNOHANG) == child) {
                break;
            }
            if (writesInto(child, folder())) {
                kill(child, SIGKILL);
                killedMidway = true;
            }
            QThread::usleep(50);
        }
        if (killedMidway) {
            // Waits until the killed child is really gone, so nothing can still be writing when
            // the document is read.
            waitpid(child, nullptr, 0);
        }
        const QByteArray now = contents(documentPath());
        // Old or new, the document must be whole: two bytes or the full 64 MiB, nothing between.
        QVERIFY(now == older || now == large);
        if (!killedMidway) {
            // A writer that was not interrupted proves nothing about a crash, so the test is
            // skipped instead of passed.
            QSKIP("the writer finished before it could be interrupted");
        }
        QCOMPARE(now, older);
    }

    void stamp_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("leading zeros") << utc(2024, 5, 1, 9, 3, 7) << "20240501-090307";
        // The 999 milliseconds are cut; rounding up would give 20000101-000000.
        QTest::newRow("24-hour clock") << utc(1999, 12, 31, 23, 59, 59, 999) << "19991231-235959";
        // The offset is 5 h 30 min, or 19,800 seconds, so 01:30 on 1 January is 20:00 on 31
        // December in UTC and even the year changes.
        QTest::newRow("other offset shown in UTC")
            << QDateTime(QDate(2024, 1, 1), QTime(1, 30), QTimeZone(5 * 3600 + 1800)) << "20231231-200000";
        QTest::newRow("local time shown in UTC") << utc(2024, 7, 4, 12, 0, 0).toLocalTime() << "20240704-120000";
    }

    void stamp()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, stamp);
        QCOMPARE(corruptBackupStamp(date), stamp);
    }

    void stampIgnoresZoneAndLocale()
    {
        // Near the end of a leap day in UTC, so local dates differ: at UTC+14 in Kiritimati it is
        // already 13:30:05 on 1 March. A stamp taken from local time would show it.
        const QDateTime instant = utc(2024, 2, 29, 23, 30, 5);
        const QLocale oldLocale;
        for (const char* zone : {"Pacific/Kiritimati", "America/St_Johns", "Asia/Kathmandu"}) {
            EnvironmentOverride tz("TZ", zone);
            // Makes the C library read TZ again. The override ends with each pass, so the next one
            // starts from the original value.
            tzset();
            for (const char* locale : {"ar_EG", "th_TH", "fa_IR", "ja_JP"}) {
                // These locales bring their own digits or calendars, none of which may reach a
                // file name or a stored date.
                QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
                QCOMPARE(corruptBackupStamp(instant), QStringLiteral("20240229-233005"));
                QCOMPARE(corruptBackupStamp(instant.toLocalTime()), QStringLiteral("20240229-233005"));
                QCOMPARE(iso8601Text(instant.toLocalTime()), QStringLiteral("2024-02-29T23:30:05Z"));
            }
        }
        QLocale::setDefault(oldLocale);
        // The last override has put TZ back in the environment by now, but the C library takes it
        // up only on this call.
        tzset();
    }

    void supportFolder()
    {
        const QString data = dir_.filePath("xdg/data");
        EnvironmentOverride xdg("XDG_DATA_HOME", data.toUtf8());
        const QString expected = data + "/com.orvendale.kib";
        // With false the path is worked out and nothing is made on disk; with true the missing
        // folders are created too.
        QCOMPARE(applicationSupportFolder(false), expected);
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(applicationSupportFolder(true), expected);
        QVERIFY(QFileInfo(expected).isDir());
        // Already there: no complaint.
        QCOMPARE(applicationSupportFolder(true), expected);
    }

    void supportFolderFallsBackUnderHome()
    {
        const QString home = dir_.filePath("home");
        // HOME points into the temporary folder, so creating the fallback folder does not touch
        // the real home.
        EnvironmentOverride homeVariable("HOME", home.toUtf8());
        const QString expected = home + "/Library/Application Support/com.orvendale.kib";
        QCOMPARE(applicationSupportFolderIn(QString(), false), expected);
        QVERIFY(!QFileInfo::exists(expected));
        QCOMPARE(applicationSupportFolderIn(QString(), true), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void supportFolderCreationFailureIsIgnored()
    {
        // A plain file stands where the parent folder should be, so the creation must fail. The
        // path is returned all the same, and no exception is expected.
        writeFile(dir_.filePath("data"), "a file, not a folder");
        QCOMPARE(applicationSupportFolderIn(dir_.filePath("data"), true), dir_.filePath("data/com.orvendale.kib"));
    }

    void encodedDocumentIsIndentedWithSortedKeys()
    {
        QJsonObject inner{{"zeta", 1}, {"alpha", true}};
        QJsonObject object{{"words", 12}, {"archived", 2.5}, {"list", QJsonArray{inner}}};
        const QByteArray bytes = encodeDocument(object);
        QCOMPARE(QJsonDocument::fromJson(bytes).object(), object);
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.value(1).trimmed(), QByteArray(R"("archived": 2.5,)"));
        QVERIFY(bytes.indexOf("\"alpha\"") < bytes.indexOf("\"zeta\""));
        QVERIFY(bytes.indexOf("\"list\"") < bytes.indexOf("\"words\""));
        // trimmed() above hid the indentation, so it is checked on the raw line.
        QVERIFY(lines.value(1).startsWith(' '));
        QCOMPARE(QJsonDocument::fromJson(encodeDocument(QJsonArray{1, "two"})).array(), (QJsonArray{1, "two"}));
        // A JSON document has an object or an array at the top, so a bare number must be refused.
        QVERIFY_THROWS_EXCEPTION(DocumentError, encodeDocument(QJsonValue(3)));
    }

    void iso8601_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("plain") << "2024-05-01T09:03:07Z" << utc(2024, 5, 1, 9, 3, 7);
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << utc(2024, 2, 29, 0, 0, 0);
        QTest::newRow("end of day") << "1999-12-31T23:59:59Z" << utc(1999, 12, 31, 23, 59, 59);
        // An invalid date marks the rows whose text the parser must refuse.
        const QDateTime invalid;
        QTest::newRow("fraction") << "2024-05-01T09:03:07.5Z" << invalid;
        QTest::newRow("no zone") << "2024-05-01T09:03:07" << invalid;
        QTest::newRow("numeric zone") << "2024-05-01T09:03:07+00:00" << invalid;
        QTest::newRow("lower-case designators") << "2024-05-01t09:03:07z" << invalid;
        QTest::newRow("space for T") << "2024-05-01 09:03:07Z" << invalid;
        QTest::newRow("date only") << "2024-05-01" << invalid;
        QTest::newRow("month 13") << "2024-13-01T09:03:07Z" << invalid;
        QTest::newRow("30 February") << "2024-02-30T09:03:07Z" << invalid;
        QTest::newRow("hour 24") << "2024-05-01T24:00:00Z" << invalid;
        // A general number parser such as QString::toInt() takes "+5" as 5, so the fields need a
        // check for digits alone.
        QTest::newRow("sign in a field") << "2024-+5-01T09:03:07Z" << invalid;
        QTest::newRow("non-ASCII digits") << "٢٠٢٤-05-01T09:03:07Z" << invalid;
        QTest::newRow("empty") << "" << invalid;
    }

    void iso8601()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        const std::optional<QDateTime> parsed = parseIso8601Strict(text);
        const QByteArray utf8 = text.toUtf8();
        // The UTF-16 and UTF-8 overloads must agree on each row, refusals included.
        QCOMPARE(parseIso8601Strict(QUtf8StringView(utf8)), parsed);
        QCOMPARE(parsed.has_value(), date.isValid());
        if (date.isValid()) {
            QCOMPARE(*parsed, date);
            // QDateTime compares instants, so the comparison above would also pass for a local
            // time; the UTC form is checked on its own.
            QCOMPARE(parsed->timeSpec(), Qt::UTC);
            QCOMPARE(iso8601Text(*parsed), text);
        }
    }

    void iso8601CutsTheFraction()
    {
        QCOMPARE(iso8601Text(utc(2024, 5, 1, 9, 3, 7, 999)), QStringLiteral("2024-05-01T09:03:07Z"));
    }

    void uuid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
        QTest::newRow("lower case") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
        QTest::newRow("mixed case") << "6f9619FF-8b86-D011-b42d-00C04FC964FF" << true;
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("braces") << "{6F9619FF-8B86-D011-B42D-00C04FC964FF}" << false;
        QTest::newRow("no hyphens") << "6F9619FF8B86D011B42D00C04FC964FF" << false;
        // Still 36 characters long, so the length alone does not give it away.
        QTest::newRow("hyphen misplaced") << "6F9619F-F8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("not hex") << "6G9619FF-8B86-D011-B42D-00C04FC964FF" << false;
        QTest::newRow("too short") << "6F9619FF-8B86-D011-B42D-00C04FC964F" << false;
        QTest::newRow("blank around") << " 6F9619FF-8B86-D011-B42D-00C04FC964FF" << false;
        // 36 characters in UTF-16 but 37 bytes in UTF-8, so the two overloads see different
        // lengths and must both refuse it.
        QTest::newRow("non-ASCII digit") << "6F9619FF-8B86-D011-B42D-00C04FC964F\u00e9" << false;
    }

    void uuid()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<QUuid> parsed = parseUuid(text);
        const QByteArray utf8 = text.toUtf8();
        QCOMPARE(parseUuid(QUtf8StringView(utf8)), parsed);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            // Output is upper case whatever the case of the input, so one identifier has one
            // spelling on disk.
            QCOMPARE(uuidText(*parsed), text.toUpper());
            QCOMPARE(uuidText(*parsed).size(), 36);
        }
    }
};

// Runs with a QCoreApplication and needs no display. The .moc include that follows is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestApplicationSupport)
#include "test_application_support.moc"
