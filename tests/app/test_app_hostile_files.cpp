// SORBELIN_DESKTOP_TEST: the real application on the headless desktop with hostile files in its
// folders: documents that are devices, FIFOs or damaged, a damaged speech model, a full disk, a
// vocabulary whose prompt takes seconds to work out.
#include "AppMenu.h"
#include "HostileFiles.h"
#include "SorbelinProcess.h"
#include "SpeechRecordings.h"
#include "TestDesktop.h"
#include "core/ApplicationSupport.h"
#include "dictation/history/HistoryStore.h"
#include "dictation/stats/DictationStatsFile.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "speech/ModelCatalog.h"
#include "speech/WhisperTranscriber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QUuid>
#include <QtTest>

#include <cstdio>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kDocuments{"history.json", "stats.json", "vocabulary.json"};

// A launch after the first: no setup or main window comes up to take the menu's keys.
constexpr const char* kSetUp = R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true})";

constexpr int kRefusedWords = 200'000;
// The prompt's one line, written once it has gone through the whole vocabulary.
const QString kPromptDone = QStringLiteral("custom words left out of the prompt");

// "Dashwood" and 109 words of the recognizer's dictionary, which bring the prompt just under its
// length, then made-up words of ninety letters that each hold a soft hyphen, which the
// recognizer's dictionary cannot hold: each is composed and read letter by letter before it is
// refused, so the prompt takes seconds to work out in the sanitizer build (a quarter of a second
// in a release build).
QByteArray slowPromptVocabulary()
{
    QStringList texts{QStringLiteral("Dashwood")};
    texts << QStringLiteral(
                 "apple river garden window table market winter summer mountain forest island village letter "
                 "doctor teacher kitchen morning evening silver golden yellow purple orange basket bottle candle "
                 "carpet castle cattle circle copper cotton dinner engine farmer finger flower friend guitar hammer "
                 "harbor jacket ladder lemon lesson marble meadow mirror monkey needle number office paper pencil "
                 "pepper pillow pocket rabbit ribbon rocket saddle salmon sister soldier spider spring station "
                 "stone sugar sunset thunder ticket tiger timber tomato tower travel tunnel valley velvet wagon "
                 "water weather wheel whistle willow wonder wooden writer button camera desert dragon feather "
                 "glass honey jungle kettle lantern magnet napkin oyster parrot puzzle quarter saucer shadow "
                 "shelter blanket")
                 .split(u' ');
    const char* syllables[] = {"stroc", "krew", "wool", "bran", "tesk", "mov", "plin", "gur", "dax", "fol"};
    for (int i = 0; i < kRefusedWords; ++i) {
        QString word;
        for (int n = i, part = 0; part < 6; ++part, n /= 10) {
            word += QString::fromUtf8(syllables[n % 10]);
            if (part == 1) {
                word += QChar(0x00AD);
            }
        }
        word[0] = word[0].toUpper();
        texts << (word + word.toLower() + word.toLower()).left(90);
    }
    QJsonArray words;
    for (const QString& text : texts) {
        words.append(
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}, {"text", text}});
    }
    return QJsonDocument(QJsonObject{{"replacements", QJsonArray{}}, {"words", words}}).toJson();
}

// Still at its path, untouched, or moved to a set-aside name beside it: never overwritten.
bool keptOrSetAside(HostileFile kind, const QString& path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName() + QStringLiteral(".corrupt");
    const QStringList setAside =
        info.dir().entryList({stem + QStringLiteral("-*.json")}, QDir::AllEntries | QDir::System);
    return isStillHostile(kind, setAside.isEmpty() ? path : info.dir().filePath(setAside.first()));
}

int modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The default model copied into the application's models folder, as its first launch would.
QString downloadDefaultModel(const SorbelinProcess& app)
{
    platform::linux_::PocketSphinxSpeechPackage package;
    platform::DownloadRequest request;
    request.variant = ModelCatalog::defaultModelName();
    request.downloadBase = QDir(app.dataFolder()).filePath(QStringLiteral("huggingface"));
    request.repository = WhisperTranscriber::modelRepository;
    return package.download(request, {}, platform::CancelFlag());
}

// A small file system mounted over a folder for the test (root only).
class MountedDisk {
public:
    MountedDisk(const QString& folder, const QByteArray& size) : folder_(folder)
    {
        QDir().mkpath(folder_);
        const QByteArray options = "size=" + size + ",mode=0700";
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~MountedDisk()
    {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    void fill()
    {
        const QByteArray filler = QFile::encodeName(QDir(folder_).filePath("filler"));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const QByteArray block(1 << 16, 'x');
        for (qsizetype size = block.size(); size > 0; size /= 2) {
            while (::write(fd, block.constData(), size_t(size)) == size) {
            }
        }
        ::close(fd);
    }
    void free() { QFile::remove(QDir(folder_).filePath("filler")); }

private:
    QString folder_;
    bool mounted_ = false;
};

}  // namespace

class TestAppHostileFiles : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    // Every document hostile at once: the application starts, stays up and quits normally, and
    // each document is either left alone or set aside, never overwritten.
    void startsWithHostileDocuments_data()
    {
        QTest::addColumn<int>("hostile");
        for (const auto& [name, kind] : hostileFiles()) {
            QTest::newRow(name) << int(kind);
        }
    }
    void startsWithHostileDocuments()
    {
        QFETCH(int, hostile);
        SorbelinProcess app;
        QStringList paths{QDir(app.configFolder()).filePath("settings.json")};
        for (const QString& name : kDocuments) {
            paths << QDir(app.dataFolder()).filePath(name);
        }
        for (const QString& path : paths) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(makeHostileFile(HostileFile(hostile), path));
        }
        QVERIFY(app.start());
        QVERIFY2(app.waitForTrayWindow(30000), qPrintable(app.log()));
        // The statistics are saved during launch, which sets theirs aside.
        QTRY_VERIFY2_WITH_TIMEOUT(
            !QDir(app.dataFolder()).entryList({"stats.corrupt-*.json"}, QDir::AllEntries | QDir::System).isEmpty(),
            qPrintable(app.log()), 30000);
        QTest::qWait(1000);
        QCOMPARE(app.process().state(), QProcess::Running);
        QVERIFY(app.terminate(10000));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        if (app.process().exitCode() != 0) {
            // The sanitizers' report is longer than a test message may be.
            std::fprintf(stderr, "%s\n", qPrintable(app.log()));
        }
        QCOMPARE(app.process().exitCode(), 0);
        for (const QString& path : paths) {
            QVERIFY2(keptOrSetAside(HostileFile(hostile), path), qPrintable(path));
        }
        QVERIFY(app.log().contains(QStringLiteral("stats.json could not be read and was set aside as stats.corrupt-")));
    }

    // A damaged file in the model, or a file where the model's folder belongs: the application
    // neither crashes nor exits, copies the model again, says in its log what it repaired and
    // becomes ready.
    void repairsADamagedModel_data()
    {
        QTest::addColumn<QString>("file");  // empty: the variant folder itself
        QTest::addColumn<bool>("overwrite");  // else truncated, or for the folder a file in its place
        QTest::newRow("overwritten mdef") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << true;
        QTest::newRow("overwritten sendump") << QStringLiteral("AudioEncoder.mlmodelc/sendump") << true;
        QTest::newRow("truncated mdef") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << false;
        QTest::newRow("empty dictionary") << QStringLiteral("TextDecoder.mlmodelc/cmudict-en-us.dict") << false;
        QTest::newRow("a file for the model folder") << QString() << false;
    }
    void repairsADamagedModel()
    {
        QFETCH(QString, file);
        QFETCH(bool, overwrite);
        SorbelinProcess app;
        const QString folder = downloadDefaultModel(app);
        const QString path = QDir(folder).filePath(file.isEmpty() ? QStringLiteral("AudioEncoder.mlmodelc/mdef") : file);
        const QByteArray good = sha256Of(path);
        if (file.isEmpty()) {
            QVERIFY(QDir(folder).removeRecursively());
            QFile standing(folder);
            QVERIFY(standing.open(QIODevice::WriteOnly));
            standing.write("not a model");
        } else {
            QFile damaged(path);
            const qint64 size = damaged.size();
            QVERIFY(damaged.open(QIODevice::ReadWrite));
            if (overwrite) {
                QByteArray noise(size, Qt::Uninitialized);
                for (qint64 i = 0; i < size; ++i) {
                    noise[i] = char((i * 7919) % 251);
                }
                QCOMPARE(damaged.write(noise), size);
            } else {
                QVERIFY(damaged.resize(file.endsWith(".dict") ? 0 : size / 2));
            }
        }

        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow(30000);
        QVERIFY2(tray, qPrintable(app.log()));
        QVERIFY2(waitUntilIdle(app, *tray, 180000), qPrintable(app.log()));
        QCOMPARE(app.process().state(), QProcess::Running);
        QCOMPARE(sha256Of(path), good);
        const QString repaired = QStringLiteral("model %1 is repaired: “%2”")
                                     .arg(ModelCatalog::defaultModelName(),
                                          file.isEmpty() ? QFileInfo(folder).fileName() : file);
        QVERIFY2(app.log().contains(repaired), qPrintable(app.log()));
        QVERIFY(app.terminate(10000));
        QCOMPARE(app.process().exitCode(), 0);
    }

    // Nothing of the user's is readable by another user after a first start.
    void keepsItsFilesPrivate()
    {
        SorbelinProcess app;
        QVERIFY(app.start());
        QVERIFY(app.waitForTrayWindow(30000));
        const QString stats = QDir(app.dataFolder()).filePath("stats.json");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stats), 30000);
        QVERIFY(app.terminate(10000));
        QCOMPARE(modeOf(app.dataFolder()), 0700);
        QCOMPARE(modeOf(stats), 0600);
        QCOMPARE(modeOf(app.configFolder()), 0700);
        const QString settings = QDir(app.configFolder()).filePath("settings.json");
        if (QFile::exists(settings)) {
            QCOMPARE(modeOf(settings), 0600);
        }
    }

    // A transcription while the data folder's disk is full keeps the old history and statistics
    // as they were and says so once; the next one, with space again, saves everything.
    void keepsItsRecordsOnAFullDisk()
    {
        const std::optional<SpeechRecording> wav = firstWavRecording();
        if (!wav) {
            QSKIP("needs the recordings of pocketsphinx-testdata");
        }
        SorbelinProcess app;
        app.environment().insert(QStringLiteral("SORBELIN_TEST_OPEN_PANEL_FILE"), wav->path);
        MountedDisk disk(app.dataFolder(), "48m");
        if (!disk.mounted()) {
            QSKIP("mounting a small file system needs root");
        }
        downloadDefaultModel(app);
        const QString history = QDir(app.dataFolder()).filePath("history.json");
        const QString stats = QDir(app.dataFolder()).filePath("stats.json");
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QList<HistoryEntry> entries;
        for (int i = 0; i < 3; ++i) {
            entries.append({QUuid::createUuid(), QStringLiteral("earlier entry %1").arg(i), now.addSecs(-60 * i), 2.0,
                            3, QStringLiteral("Editor"), std::nullopt});
        }
        HistoryStore{history, kHistoryEntryLimit}.save(entries, now);
        DictationStatsDocument document = DictationStatsDocument::empty();
        document.seeded = true;
        document.words = 9;
        DictationStatsFile{stats}.save(document, now);
        const QByteArray historyBefore = contents(history);
        const QByteArray statsBefore = contents(stats);
        disk.fill();

        QVERIFY(app.start());
        const auto tray = app.waitForTrayWindow(30000);
        QVERIFY2(tray, qPrintable(app.log()));
        QVERIFY2(chooseMenuRow(app, *tray, QStringLiteral("Transcribe File…"), 90000), qPrintable(app.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(app.log().contains(QStringLiteral("history.json was not saved")),
                                  qPrintable(app.log()), 180000);
        QTRY_VERIFY2_WITH_TIMEOUT(app.log().contains(QStringLiteral("stats.json was not saved")),
                                  qPrintable(app.log()), 30000);
        QCOMPARE(contents(history), historyBefore);
        QCOMPARE(contents(stats), statsBefore);

        disk.free();
        QVERIFY2(chooseMenuRow(app, *tray, QStringLiteral("Transcribe File…"), 90000), qPrintable(app.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(storedHistory(app).size() == 5, qPrintable(app.log()), 180000);
        QTRY_VERIFY_WITH_TIMEOUT(DictationStatsFile{stats}.load().words > 9, 30000);
        QCOMPARE(app.log().count(QStringLiteral("history.json was not saved")), 1);
        QCOMPARE(app.log().count(QStringLiteral("stats.json was not saved")), 1);
        QCOMPARE(app.process().state(), QProcess::Running);
        QVERIFY(app.terminate(10000));
    }

    // A quit while the prompt of a long vocabulary is worked out, for a take the hotkey started
    // or for a file chosen from the menu: the prompt's thread must not go on writing its log
    // lines under the loggers and statics that the end of the process takes down. The
    // sanitizers saw that as a use of freed memory, a Release build as a crash.
    void quitsWhileTheCustomWordsPromptIsWorkedOut_data()
    {
        QTest::addColumn<bool>("file");      // else a take from the microphone
        QTest::addColumn<bool>("fromMenu");  // the menu's Quit, else SIGTERM
        QTest::newRow("a termination signal during a take") << false << false;
        QTest::newRow("the menu's quit during a take") << false << true;
        QTest::newRow("a termination signal during a file") << true << false;
    }
    void quitsWhileTheCustomWordsPromptIsWorkedOut()
    {
        QFETCH(bool, file);
        QFETCH(bool, fromMenu);
        const std::vector<SpeechRecording> recordings = speechRecordings();
        const std::optional<SpeechRecording> wav = firstWavRecording();
        if (recordings.empty() || !wav || testdesktop::micFifo().isEmpty()) {
            QSKIP("needs the recordings of pocketsphinx-testdata and the fake microphone");
        }
        SorbelinProcess app;
        app.writeSettings(kSetUp);
        QVERIFY(QDir().mkpath(app.dataFolder()));
        {
            QFile vocabulary(QDir(app.dataFolder()).filePath(QStringLiteral("vocabulary.json")));
            const QByteArray document = slowPromptVocabulary();
            QVERIFY(vocabulary.open(QIODevice::WriteOnly));
            QCOMPARE(vocabulary.write(document), document.size());
        }
        if (file) {
            app.environment().insert(QStringLiteral("SORBELIN_TEST_OPEN_PANEL_FILE"), wav->path);
        }
        QVERIFY(app.start());
        const auto printLogOnFailure = qScopeGuard([&app] {
            if (QTest::currentTestFailed()) {
                // The sanitizers' report is longer than a test message may be.
                std::fprintf(stderr, "%s\n", qPrintable(app.log()));
            }
        });
        const auto tray = app.waitForTrayWindow(30000);
        QVERIFY(tray);
        QVERIFY(waitUntilIdle(app, *tray, 180000));

        QProcess microphone;
        const auto stopMicrophone = qScopeGuard([&microphone] {
            microphone.kill();
            microphone.waitForFinished(5000);
        });
        if (file) {
            QVERIFY(chooseMenuRow(app, *tray, QStringLiteral("Transcribe File…"), 30000));
            // The decoder is loaded at the first file read; the prompt is worked out once the
            // file is decoded, a moment later.
            QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("Loaded the media file decoder")), 30000);
        } else {
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
            QTRY_VERIFY_WITH_TIMEOUT(app.log().contains(QStringLiteral("toggle press: start")), 10000);
            // Speech for the take, so that its decoding waits for the prompt too.
            microphone.start(QStringLiteral("timeout"),
                             {QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("cat \"$0\" > \"$1\""), recordings.front().path, testdesktop::micFifo()});
        }
        QTest::qWait(300);

        const std::optional<qint64> took = quitAndWait(app, *tray, fromMenu);
        QVERIFY(took);
        QVERIFY2(*took < 4000, qPrintable(QString::number(*took)));
        QCOMPARE(app.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.process().exitCode(), 0);
        // A report made on another thread can come while the main thread ends the process with
        // status 0: only the log tells.
        const QString log = app.log();
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"}) {
            QVERIFY2(!log.contains(QString::fromUtf8(report)), report);
        }
        // The quit came while the take was recorded or the file transcribed, before the prompt
        // had gone through the vocabulary; nothing was transcribed.
        const QString quitWhile = file ? QStringLiteral("transcribing") : QStringLiteral("listening");
        QVERIFY(log.contains(QStringLiteral("quit requested status=") + quitWhile));
        QVERIFY2(!log.contains(kPromptDone), "the prompt was done before the quit came");
        QVERIFY(storedHistory(app).isEmpty());
    }
};

QTEST_MAIN(TestAppHostileFiles)
#include "test_app_hostile_files.moc"
