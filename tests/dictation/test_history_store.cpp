/*
 * Pins down how HistoryStore turns entries into JSON and back, and what it does with files on
 * disk. Some tests hand bytes straight to the static encode and decode, to fix the accepted and
 * refused forms; others go through load and save on a file in a temporary folder, to fix order,
 * entry limit and the handling of damage. Times are built from one fixed UTC instant, so expected
 * dates and stamped file names can be spelled out. Each test that needs a file makes its own
 * folder and store, so the order in which tests run does not matter.
 */
#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whole seconds matter: decode refuses a date with a fraction, and entries built from this instant
// must compare equal after a round trip.
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0, 0), Qt::UTC);

// The default argument is evaluated at each call, so entries made without an id get different
// ones. The values are positional and must follow the field order of HistoryEntry.
HistoryEntry entryAt(const QDateTime& at, const QString& id = QUuid::createUuid().toString())
{
    return {QUuid(id), QStringLiteral("some words here"), at, 2.5, 3, QStringLiteral("Editor"), std::nullopt};
}

QByteArray arrayOf(const QByteArray& object)
{
    return "[" + object + "]";
}

// Holds just the keys an entry cannot do without. The lower-case id and the stray spaces in the
// text are deliberate: both must be accepted, and the spaces must not count as words.
const QByteArray kMinimal = R"({"id": "6f9619ff-8b86-d011-b42d-00c04fc964ff", "text": " two  words ",
                                "createdAt": "2025-06-01T12:00:00Z"})";

}  // namespace

class TestHistoryStore : public QObject {
    Q_OBJECT

private slots:
    void roundTripOfEveryField()
    {
        QTemporaryDir dir;
        const HistoryStore store{dir.filePath("history.json"), kHistoryEntryLimit};
        // Listed newest first because load sorts and the comparison includes order. The first text
        // mixes quotes, a backslash, control characters and a character outside the 16-bit range;
        // the second entry covers empty text and absent app fields.
        const QList<HistoryEntry> entries{
            {QUuid::createUuid(), "Hello \"world\"\nsecond line ✓ \\ \t\r\u0001 😀 \u2028", kNow, 3.25, 4,
             "Text \"Editor\"", "org.example.Editor"},
            {QUuid::createUuid(), "", kNow.addSecs(-60), 0, 0, std::nullopt, std::nullopt},
        };
        store.save(entries, kNow);
        QCOMPARE(store.load(), entries);
    }

    void encodedForm()
    {
        const HistoryEntry entry{QUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}"), "hi", kNow, 1, 1, std::nullopt,
                                 std::nullopt};
        const QByteArray bytes = HistoryStore::encode({entry});
        const QJsonObject object = QJsonDocument::fromJson(bytes).array().first().toObject();
        // isNull is false for a missing key, so this proves that an absent app name is written as
        // an explicit null, while an absent bundle id is left out altogether.
        QVERIFY(object.value("appName").isNull());
        QVERIFY(!object.contains("appBundleID"));
        // The id went in as lower case with braces; the file form is upper case without them.
        QCOMPARE(object.value("id").toString(), QString("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QCOMPARE(object.value("createdAt").toString(), QString("2025-06-01T12:00:00Z"));
        // Key order is looked up in the raw bytes, since QJsonObject sorts its keys and would hide
        // the order written.
        QVERIFY(bytes.indexOf("\"appName\"") < bytes.indexOf("\"createdAt\""));
        QVERIFY(bytes.indexOf("\"text\"") < bytes.indexOf("\"wordCount\""));
    }

    // No value JSON cannot hold may make the history unwritable from then on.
    void nonFiniteDurationIsWrittenAsZero()
    {
        HistoryEntry entry = entryAt(kNow);
        entry.durationSeconds = std::numeric_limits<double>::infinity();
        const auto decoded = HistoryStore::decode(HistoryStore::encode({entry}));
        QVERIFY(decoded);
        // Read back through decode, so this fixes the value that a later load will see.
        QCOMPARE(decoded->first().durationSeconds, 0.0);
    }

    void decodeOptionalKeys()
    {
        const auto entries = HistoryStore::decode(arrayOf(kMinimal));
        QVERIFY(entries);
        const HistoryEntry& entry = entries->first();
        QCOMPARE(entry.durationSeconds, 0.0);
        // With no count stored, the words are counted from the text: " two  words " gives 2, not
        // the 4 or more that splitting at each space would give.
        QCOMPARE(entry.wordCount, 2);
        QCOMPARE(entry.appName, std::nullopt);
        QCOMPARE(entry.appBundleID, std::nullopt);

        // A null counts as a missing key, so "x" is counted as 1 word. App texts are trimmed, and
        // one that is only white space becomes nullopt.
        const auto padded = HistoryStore::decode(arrayOf(
            R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "text": "x", "createdAt": "2025-06-01T12:00:00Z",
                "durationSeconds": null, "wordCount": null, "appName": "  \n ", "appBundleID": " org.x \t"})"));
        QVERIFY(padded);
        QCOMPARE(padded->first().appName, std::nullopt);
        QCOMPARE(padded->first().appBundleID, QString("org.x"));
        QCOMPARE(padded->first().wordCount, 1);
    }

    void decodeRejects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Fragments without braces, so that a row can join them to one faulty key. The rest of the
        // object stays valid, and the refusal can only come from that key.
        const QByteArray head = R"("id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "text": "x")";
        const QByteArray date = R"("createdAt": "2025-06-01T12:00:00Z")";
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("object, not array") << QByteArray("{}");
        QTest::newRow("text missing") << arrayOf(R"({"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF", )" + date + "}");
        QTest::newRow("date with a fraction")
            << arrayOf("{" + head + R"(, "createdAt": "2025-06-01T12:00:00.5Z"})");
        QTest::newRow("date without a zone") << arrayOf("{" + head + R"(, "createdAt": "2025-06-01T12:00:00"})");
        QTest::newRow("duration as a string") << arrayOf("{" + head + ", " + date + R"(, "durationSeconds": "3"})");
        QTest::newRow("fractional word count") << arrayOf("{" + head + ", " + date + R"(, "wordCount": 2.5})");
        QTest::newRow("app name as a number") << arrayOf("{" + head + ", " + date + R"(, "appName": 7})");
        // The first element is valid on its own, yet the 1 after it makes decode refuse the whole
        // array instead of skipping the bad element.
        QTest::newRow("one bad entry spoils the file") << "[" + kMinimal + ", 1]";
    }

    void decodeRejects()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!HistoryStore::decode(bytes));
    }

    void sortNewestFirstThenGreaterIdentifier()
    {
        const QString low = "{00000000-0000-0000-0000-000000000001}";
        const QString high = "{F0000000-0000-0000-0000-000000000000}";
        // Low stands before high with the same time, so a stable sort by time alone would leave
        // them that way round and fail; the greater id must win the tie.
        QList<HistoryEntry> entries{entryAt(kNow.addSecs(-5)), entryAt(kNow, low), entryAt(kNow, high)};
        HistoryStore::sortNewestFirst(entries);
        QCOMPARE(entries[0].id, QUuid(high));
        QCOMPARE(entries[1].id, QUuid(low));
        QCOMPARE(entries[2].createdAt, kNow.addSecs(-5));
    }

    void loadSortsAndCutsToTheLimit_data()
    {
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("loaded");
        // The 500 is written out, so a change of kHistoryEntryLimit has to be made here as well.
        QTest::newRow("limit of 500") << true << 500;
        QTest::newRow("forever keeps all") << false << 600;
    }

    void loadSortsAndCutsToTheLimit()
    {
        QFETCH(bool, limited);
        QFETCH(int, loaded);
        QTemporaryDir dir;
        const QString path = dir.filePath("history.json");
        QList<HistoryEntry> entries;
        for (int i = 0; i < 600; ++i) {
            // 37 and 600 share no factor, so the offsets run through 0 to 599 once each, in mixed
            // order: 0, 37, 74 and so on, with i = 17 giving 29. No two times are equal and the
            // newest is exactly kNow.
            entries.append(entryAt(kNow.addSecs(-((i * 37) % 600))));  // out of order on disk
        }
        // Written around the store, so that all 600 entries are on disk whatever limit the store
        // has.
        writeDocumentAtomically(path, HistoryStore::encode(entries));

        const HistoryStore store{path, limited ? std::optional<int>(kHistoryEntryLimit) : std::nullopt};
        const QList<HistoryEntry> history = store.load();
        QCOMPARE(history.size(), loaded);
        QCOMPARE(history.first().createdAt, kNow);
        QVERIFY(std::is_sorted(history.begin(), history.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
            return a.createdAt > b.createdAt;
        }));
        // Loading never rewrites the file; the next save writes what the store keeps.
        QCOMPARE(HistoryStore::decode(*readDocumentFile(path))->size(), 600);
        store.save(history, kNow);
        QCOMPARE(HistoryStore::decode(*readDocumentFile(path))->size(), loaded);
    }

    void loadOfAMissingOrDamagedFileIsEmptyAndLeavesTheFile()
    {
        QTemporaryDir dir;
        const HistoryStore store{dir.filePath("history.json"), kHistoryEntryLimit};
        QVERIFY(store.load().isEmpty());
        QFile file(store.fileURL);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Well-formed JSON, but the entry lacks the text that decode requires.
        file.write("[{\"broken\": true}]");
        file.close();
        QVERIFY(store.load().isEmpty());
        QCOMPARE(*readDocumentFile(store.fileURL), QByteArray("[{\"broken\": true}]"));
    }

    // The store skips decoding a file that still holds what it wrote; a file changed behind
    // its back is judged afresh.
    void fileChangedAfterASaveIsJudgedAfresh()
    {
        QTemporaryDir dir;
        const HistoryStore store{dir.filePath("history.json"), kHistoryEntryLimit};
        store.save({entryAt(kNow)}, kNow);
        QFile file(store.fileURL);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[{\"damaged\": true}]");
        file.close();
        // This save must notice the damage, move the file aside and write anew. The stamp in the
        // new name comes from the time passed in: kNow gives 20250601-120000.
        store.save({entryAt(kNow)}, kNow);
        QCOMPARE(*readDocumentFile(dir.filePath("history.corrupt-20250601-120000.json")),
                 QByteArray("[{\"damaged\": true}]"));

        const HistoryStore copy = store;
        const QList<HistoryEntry> other{entryAt(kNow.addSecs(-1)), entryAt(kNow)};
        writeDocumentAtomically(store.fileURL, HistoryStore::encode(other));
        copy.save(other, kNow);
        // A valid file written from outside is no reason to set anything aside, so there are still
        // two files: the history and the one damaged copy from before.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        QCOMPARE(store.load().size(), 2);
    }

    void makeTrimsTheAppTexts()
    {
        // The word count is worked out from the text, and the app texts follow the same trimming
        // rule as decode.
        const HistoryEntry entry = HistoryEntry::make("one two", QString(" \n"), QString(" org.x "), 1.25, kNow);
        QCOMPARE(entry.appName, std::nullopt);
        QCOMPARE(entry.appBundleID, QString("org.x"));
        QCOMPARE(entry.wordCount, 2);
        QCOMPARE(entry.durationSeconds, 1.25);
        QCOMPARE(entry.createdAt, kNow);
        QVERIFY(!entry.id.isNull());
    }
};

// The Q_OBJECT class is defined in this .cpp, so its generated .moc has to be included below it.
QTEST_GUILESS_MAIN(TestHistoryStore)
#include "test_history_store.moc"
