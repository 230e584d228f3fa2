// The four documents (history, statistics, vocabulary, settings) under hostile but ordinary
// conditions: a full disk, something other than a file at a document's path, and other users
// on the machine.

#include "CapturingLogSink.h"
#include "DocumentFixtures.h"
#include "HostileFiles.h"
#include "SmallDisk.h"
#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryStore.h"
#include "dictation/stats/DictationStatsFile.h"
#include "platform/UserDefaults.h"
#include "speech/VocabularyStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

const QDateTime kNow(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);

// One document reduced to a number: its version is the count of what it holds. A save drops
// its error as the application does; load is what a launch reads (0 for the default).
struct Document {
    const char* name;
    QString fileName;
    QString stem;
    std::function<void(const QString& path, int version)> save;
    std::function<int(const QString& path)> load;
};

template <typename Save>
void droppingErrors(const Save& save)
{
    try {
        save();
    } catch (const DocumentError&) {
    }
}

const std::vector<Document>& documents()
{
    static const std::vector<Document> all{
        {"history", "history.json", "history.corrupt",
         [](const QString& path, int version) {
             droppingErrors([&] { HistoryStore{path, std::nullopt}.save(historyOfSize(version, kNow), kNow); });
         },
         [](const QString& path) { return int(HistoryStore{path, std::nullopt}.load().size()); }},
        {"statistics", "stats.json", "stats.corrupt",
         [](const QString& path, int version) {
             droppingErrors([&] { DictationStatsFile{path}.save(statsOfSize(version, kNow), kNow); });
         },
         [](const QString& path) { return DictationStatsFile{path}.load().words; }},
        {"vocabulary", "vocabulary.json", "vocabulary.corrupt",
         [](const QString& path, int version) {
             QList<VocabularyWord> words;
             for (int i = 0; i < version; ++i) {
                 words.append({QUuid::createUuid(), QStringLiteral("word %1").arg(i)});
             }
             droppingErrors([&] { VocabularyStore{path}.save(words, {}, kNow); });
         },
         [](const QString& path) { return int(VocabularyStore{path}.load().words.size()); }},
        {"settings", "settings.json", "settings.corrupt",
         [](const QString& path, int version) {
             platform::JsonFileUserDefaults settings(path);
             for (int i = 0; i < version; ++i) {
                 settings.setString(QStringLiteral("kib.setting%1").arg(i), QStringLiteral("value %1").arg(i));
             }
         },
         [](const QString& path) {
             platform::JsonFileUserDefaults settings(path);
             int count = 0;
             while (settings.contains(QStringLiteral("kib.setting%1").arg(count))) {
                 ++count;
             }
             return count;
         }},
    };
    return all;
}

void addDocumentColumn()
{
    QTest::addColumn<int>("document");
}

void addDocumentRows()
{
    addDocumentColumn();
    for (size_t i = 0; i < documents().size(); ++i) {
        QTest::newRow(documents()[i].name) << int(i);
    }
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList documentLines(CapturingLogSink& log, const QString& level)
{
    QStringList lines;
    for (const platform::LogRecord& record : log.records()) {
        const bool levelMatches = (level == "error") == (record.level == platform::LogLevel::Error);
        if (record.category == QStringLiteral("documents") && levelMatches) {
            lines << record.message;
        }
    }
    return lines;
}

int modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QStringList setAsideNames(const QString& folder, const QString& stem)
{
    return QDir(folder).entryList({stem + QStringLiteral("-*.json")}, QDir::AllEntries | QDir::System);
}

}  // namespace

class TestHostileDocuments : public QObject {
    Q_OBJECT

private slots:
    // A save that does not fit leaves the old document as it was, says so once, and the first
    // save after space is freed writes the whole document.
    void aFullDiskKeepsTheOldDocument_data() { addDocumentRows(); }
    void aFullDiskKeepsTheOldDocument()
    {
        QFETCH(int, document);
        const Document& d = documents()[size_t(document)];
        SmallDisk disk(64);
        if (!disk.mounted()) {
            QSKIP("mounting a small file system needs root");
        }
        const QString path = disk.filePath(d.fileName);
        d.save(path, 3);
        QCOMPARE(d.load(path), 3);
        const QByteArray before = contents(path);

        disk.fill();
        ScopedLogCapture log;
        d.save(path, 20);
        QCOMPARE(contents(path), before);
        d.save(path, 21);
        QCOMPARE(contents(path), before);
        QCOMPARE(documentLines(log.sink(), "error").size(), 1);
        QVERIFY2(documentLines(log.sink(), "error").first().contains(d.fileName), qPrintable(log->lines().join('\n')));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(disk.filePath({})).entryList(QDir::Files | QDir::Hidden), QStringList({"filler", d.fileName}));

        disk.free();
        d.save(path, 20);
        QCOMPARE(d.load(path), 20);
    }

    void aHostileDocumentIsSetAside_data()
    {
        addDocumentColumn();
        QTest::addColumn<int>("hostile");
        for (size_t i = 0; i < documents().size(); ++i) {
            for (const auto& [name, kind] : hostileFiles()) {
                QTest::addRow("%s, %s", documents()[i].name, name) << int(i) << int(kind);
            }
        }
    }
    // Read as an unreadable document: the default at launch, nothing read from a device or
    // waited for on a FIFO; the next save moves it aside under its stamped name, as it was,
    // logs the new name, and writes the new document.
    void aHostileDocumentIsSetAside()
    {
        QFETCH(int, document);
        QFETCH(int, hostile);
        const Document& d = documents()[size_t(document)];
        const auto kind = HostileFile(hostile);
        QTemporaryDir dir;
        const QString path = dir.filePath(d.fileName);
        QVERIFY(makeHostileFile(kind, path));

        QCOMPARE(d.load(path), 0);
        ScopedLogCapture log;
        d.save(path, 2);
        QCOMPARE(d.load(path), 2);

        const QStringList setAside = setAsideNames(dir.path(), d.stem);
        QCOMPARE(setAside.size(), 1);
        QVERIFY2(isStillHostile(kind, dir.filePath(setAside.first())), qPrintable(setAside.first()));
        if (d.stem != QStringLiteral("settings.corrupt")) {  // the settings are stamped with the wall clock
            QCOMPARE(setAside.first(), d.stem + QStringLiteral("-20250304-050607.json"));
        }
        const QStringList notices = documentLines(log.sink(), "notice");
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(setAside.first()), qPrintable(notices.first()));
    }

    // Transcripts and settings stay the user's: documents 0600, folders 0700, whatever the umask.
    void documentsAreOnlyTheUsers_data() { addDocumentRows(); }
    void documentsAreOnlyTheUsers()
    {
        QFETCH(int, document);
        const Document& d = documents()[size_t(document)];
        const mode_t previous = ::umask(022);
        QTemporaryDir dir;
        const QString folder = dir.filePath("com.orvendale.kib");
        const QString path = QDir(folder).filePath(d.fileName);
        d.save(path, 1);
        QCOMPARE(modeOf(folder), 0700);
        QCOMPARE(modeOf(path), 0600);

        // A document written before this was made private becomes private at its next save.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther
                                                | QFileDevice::ReadGroup));
        d.save(path, 2);
        QCOMPARE(modeOf(path), 0600);

        // A damaged one that others could read is set aside closed to them.
        QFile damaged(path);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{ damaged");
        damaged.close();
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        d.save(path, 3);
        const QStringList setAside = setAsideNames(folder, d.stem);
        QCOMPARE(setAside.size(), 1);
        QCOMPARE(modeOf(QDir(folder).filePath(setAside.first())), 0600);
        ::umask(previous);
    }

    // Folders and documents made readable to all by an earlier version, documents the
    // application has not written since and set-aside copies, are closed at start-up; what is
    // not the application's to close is left as it is.
    void existingFoldersAndDocumentsAreClosedAtStartUp()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath("data/com.orvendale.kib");
        const QString config = dir.filePath("config/Sorbelin");
        const QString elsewhere = dir.filePath("elsewhere.json");
        const QString models = QDir(data).filePath("huggingface");
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QDir().mkpath(config));
        // file, mode it has, mode after start-up
        const std::vector<std::tuple<QString, int, int>> files{
            {QDir(data).filePath("history.json"), 0644, 0600},
            {QDir(data).filePath("stats.json"), 0666, 0600},
            {QDir(data).filePath("vocabulary.corrupt-20240501-090307.json"), 0640, 0600},
            {QDir(data).filePath("vocabulary.json"), 0444, 0400},
            {QDir(config).filePath("settings.json"), 0644, 0600},
            {QDir(config).filePath("settings.corrupt-20240501-090307.json"), 0604, 0600},
            {QDir(models).filePath("model.bin"), 0644, 0644},
            {elsewhere, 0644, 0644},
        };
        for (const auto& [path, before, after] : files) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[]");
            file.close();
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        }
        QVERIFY(QFile::link(elsewhere, QDir(data).filePath("linked.json")));
        for (const QString& folder : {data, config, models}) {
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        QCOMPARE(applicationSupportFolderIn(dir.filePath("data"), true), data);
        platform::JsonFileUserDefaults settings(QDir(config).filePath("settings.json"));
        QCOMPARE(modeOf(data), 0700);
        QCOMPARE(modeOf(config), 0700);
        QCOMPARE(modeOf(models), 0755);
        QCOMPARE(modeOf(dir.filePath("data")), 0777 & ~int(currentUmask()));
        for (const auto& [path, before, after] : files) {
            QVERIFY2(modeOf(path) == after, qPrintable(QStringLiteral("%1: %2").arg(path).arg(modeOf(path), 0, 8)));
        }
    }

private:
    static mode_t currentUmask()
    {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
    }
};

QTEST_GUILESS_MAIN(TestHostileDocuments)
#include "test_hostile_documents.moc"
