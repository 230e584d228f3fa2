// What the three stores promise about their files: a damaged file is set aside under its
// stamped name before it is overwritten, a failed save leaves nothing half-done and the next
// one writes the whole document, and a save killed midway leaves the old or the new document.

#include "DocumentFixtures.h"
#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryStore.h"
#include "dictation/stats/DictationStatsFile.h"
#include "speech/VocabularyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

// One store's file, reduced to a number: each version of a document is told apart by its size.
struct DocumentKind {
    const char* name;
    QString fileName;
    QString stem;
    std::function<void(const QString& path, int version)> save;  // throws DocumentError
    std::function<int(const QString& path)> versionOnDisk;       // -1: missing or undecodable
};

QList<VocabularyWord> wordsOfSize(int count)
{
    QList<VocabularyWord> words;
    for (int i = 0; i < count; ++i) {
        words.append({QUuid::createUuid(), QStringLiteral("word %1").arg(i)});
    }
    return words;
}

const std::vector<DocumentKind>& kinds()
{
    static const std::vector<DocumentKind> all{
        {"history", "history.json", "history.corrupt",
         [](const QString& path, int version) {
             HistoryStore{path, std::nullopt}.save(historyOfSize(version, kNow), kNow);
         },
         [](const QString& path) {
             const auto bytes = readDocumentFile(path);
             const auto entries = bytes ? HistoryStore::decode(*bytes) : std::nullopt;
             return entries ? int(entries->size()) : -1;
         }},
        {"statistics", "stats.json", "stats.corrupt",
         [](const QString& path, int version) { DictationStatsFile{path}.save(statsOfSize(version, kNow), kNow); },
         [](const QString& path) {
             const auto document = DictationStatsFile{path}.read();
             return document ? document->words : -1;
         }},
        {"vocabulary", "vocabulary.json", "vocabulary.corrupt",
         [](const QString& path, int version) { VocabularyStore{path}.save(wordsOfSize(version), {}, kNow); },
         [](const QString& path) {
             const auto bytes = readDocumentFile(path);
             const auto document = bytes ? VocabularyDocument::decode(*bytes) : std::nullopt;
             return document ? int(document->words.size()) : -1;
         }},
    };
    return all;
}

void addKindRows()
{
    QTest::addColumn<int>("kind");
    for (size_t i = 0; i < kinds().size(); ++i) {
        QTest::newRow(kinds()[i].name) << int(i);
    }
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray contents(const QString& path)
{
    return readDocumentFile(path).value_or("<unreadable>");
}

}  // namespace

class TestDocumentStores : public QObject {
    Q_OBJECT

private slots:
    void validFileIsReplacedWithoutASetAside_data() { addKindRows(); }
    void validFileIsReplacedWithoutASetAside()
    {
        QFETCH(int, kind);
        const DocumentKind& k = kinds()[size_t(kind)];
        QTemporaryDir dir;
        const QString path = dir.filePath(k.fileName);
        k.save(path, 3);
        k.save(path, 1);
        QCOMPARE(k.versionOnDisk(path), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({k.fileName}));
    }

    void damagedFilesAreSetAsideUnderStampedNames_data() { addKindRows(); }
    void damagedFilesAreSetAsideUnderStampedNames()
    {
        QFETCH(int, kind);
        const DocumentKind& k = kinds()[size_t(kind)];
        QTemporaryDir dir;
        const QString path = dir.filePath(k.fileName);
        const QString base = dir.filePath(k.stem + "-20250304-050607");

        writeFile(path, "{ not json");
        QCOMPARE(k.versionOnDisk(path), -1);
        k.save(path, 2);
        QCOMPARE(contents(base + ".json"), QByteArray("{ not json"));
        QCOMPARE(k.versionOnDisk(path), 2);

        // A second damaged file in the same second takes the next free name.
        writeFile(path, "[1, 2");
        k.save(path, 4);
        QCOMPARE(contents(base + "-2.json"), QByteArray("[1, 2"));
        QCOMPARE(contents(base + ".json"), QByteArray("{ not json"));
        QCOMPARE(k.versionOnDisk(path), 4);
    }

    void folderAtTheDocumentPathIsSetAside_data() { addKindRows(); }
    void folderAtTheDocumentPathIsSetAside()
    {
        QFETCH(int, kind);
        const DocumentKind& k = kinds()[size_t(kind)];
        QTemporaryDir dir;
        const QString path = dir.filePath(k.fileName);
        QVERIFY(QDir().mkpath(path));
        k.save(path, 1);
        QVERIFY(QFileInfo(dir.filePath(k.stem + "-20250304-050607.json")).isDir());
        QCOMPARE(k.versionOnDisk(path), 1);
    }

    // The folder cannot be made (a file stands where it should be, which stops root too): the
    // save fails and changes nothing; once the way is clear the next save writes it all.
    void failedSaveLeavesNothingAndTheNextOneWritesEverything_data() { addKindRows(); }
    void failedSaveLeavesNothingAndTheNextOneWritesEverything()
    {
        QFETCH(int, kind);
        const DocumentKind& k = kinds()[size_t(kind)];
        QTemporaryDir dir;
        const QString blocker = dir.filePath("folder");
        writeFile(blocker, "a file, not a folder");
        const QString path = blocker + "/" + k.fileName;

        QVERIFY_THROWS_EXCEPTION(DocumentError, k.save(path, 5));
        QCOMPARE(contents(blocker), QByteArray("a file, not a folder"));

        QVERIFY(QFile::remove(blocker));
        k.save(path, 5);
        QCOMPARE(k.versionOnDisk(path), 5);
    }

    // A process killed at any moment of a save leaves a document that reads back whole.
    void saveKilledMidwayLeavesOldOrNew_data() { addKindRows(); }
    void saveKilledMidwayLeavesOldOrNew()
    {
        QFETCH(int, kind);
        const DocumentKind& k = kinds()[size_t(kind)];
        QTemporaryDir dir;
        const QString path = dir.filePath(k.fileName);
        k.save(path, 300);
        for (int round = 0; round < 12; ++round) {
            const pid_t child = fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                for (int version = 300;; version = (version == 300 ? 301 : 300)) {
                    k.save(path, version);
                }
            }
            usleep(useconds_t(2000 + 1500 * round));
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            const int version = k.versionOnDisk(path);
            QVERIFY2(version == 300 || version == 301, qPrintable(QString::number(version)));
        }
    }
};

QTEST_GUILESS_MAIN(TestDocumentStores)
#include "test_document_stores.moc"
