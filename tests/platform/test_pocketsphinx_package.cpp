#include "platform/linux/PocketSphinxSpeechPackage.h"

#include "BarePocketSphinx.h"
#include "CapturingLogSink.h"
#include "platform/linux/PocketSphinxModelRecord.h"
#include "platform/linux/PocketSphinxPipeline.h"
#include "SmallDisk.h"
#include "SpeechRecordings.h"
#include "platform/linux/DictationTextForm.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

using platform::linux_::PocketSphinxSpeechPackage;

namespace {

const QString repository = QStringLiteral("argmaxinc/whisperkit-coreml");

platform::DownloadRequest requestFor(const QString& base, const QString& variant)
{
    platform::DownloadRequest request;
    request.variant = variant;
    request.downloadBase = base;
    request.repository = repository;
    return request;
}

platform::PipelineConfiguration configurationFor(const QString& base, const QString& folder)
{
    platform::PipelineConfiguration configuration;
    configuration.model = QStringLiteral("base.en");
    configuration.downloadBase = base;
    configuration.modelFolder = folder;
    configuration.tokenizerFolder = base;
    return configuration;
}

bool hasAllParts(const QString& folder)
{
    for (const char* part : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        if (!QFileInfo::exists(folder + QLatin1Char('/') + QString::fromUtf8(part))) {
            return false;
        }
    }
    return true;
}

QByteArrayList dictionaryLines(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QByteArrayList();
}

QStringList entriesUnder(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        entries << it.next().mid(folder.size() + 1);
    }
    entries.sort();
    return entries;
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// Every model file of a variant folder, by path, with its hash.
QMap<QString, QByteArray> hashesUnder(const QString& folder)
{
    QMap<QString, QByteArray> hashes;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        hashes.insert(path.mid(folder.size() + 1), sha256Of(path));
    }
    return hashes;
}

enum class Damage { truncated, random, emptied, missing, folder };

void damage(const QString& path, Damage how)
{
    QFile file(path);
    const qint64 size = file.size();
    switch (how) {
    case Damage::truncated:
        QVERIFY(file.resize(size / 2));
        break;
    case Damage::emptied:
        QVERIFY(file.resize(0));
        break;
    case Damage::missing:
        QVERIFY(file.remove());
        break;
    case Damage::folder:
        QVERIFY(file.remove());
        QVERIFY(QDir().mkpath(path + "/inside"));
        break;
    case Damage::random: {
        // The same size: only the content tells it from the download.
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(7);
        for (char& byte : bytes) {
            byte = char(generator.bounded(256));
        }
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), size);
        break;
    }
    }
}

// Lets a progress callback stop its download until the test lets it on.
class Latch {
public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void waitUntilReached()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reached_; });
    }
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool open_ = false;
};

}  // namespace

class TestPocketSphinxPackage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void downloadCopiesTheInstalledModelIntoTheVariantFolder();
    void downloadOfAPresentVariantCopiesNothing();
    void cancelledDownloadLeavesNoPartInPlace();
    void secondDownloadOfAVariantWaitsForTheFirst();
    void downloadRefuses_data();
    void downloadRefuses();

    void damagedVariantIsRefusedAndRepairedByTheNextDownload_data();
    void damagedVariantIsRefusedAndRepairedByTheNextDownload();
    void folderWithoutARecordIsDownloadedAgain();
    void variantFolderReplacedByAFileIsRepaired_data();
    void variantFolderReplacedByAFileIsRepaired();
    void recognizerErrorsReachOurLog();

    void pipelineLoadsOnlyFromTheVariantFolder();
    void transcribesAsWellAsTheBareDecoder();
    void transcribesWordForWordLikeTheBareDecoderWithTheSameSearch();
    void transcribesDegenerateInput_data();
    void transcribesDegenerateInput();
    void streamGivesTheWindowsTextHoweverItIsCut();
    void windowsDecodedSideBySideGiveTheirOwnTexts();
    void decodersMadeForWindowsSideBySideGoWhenTheWorkEnds();
    void longWindowsTranscribeAtLeastAsWellAsWithTheFormerSearch();
    void customWordsSteerOnlyTheirOwnTranscription();
    void customWordsComeOutWhereTheyAreSaidAndNowhereElse();
    void windowsOfOneVocabularyDecodedSideBySideGiveTheSameText();
    void customWordsThatCannotBePreparedLeaveThePlainText();

private:
    QString downloadInto(const QString& base, const QString& variant);
    // The shared download of base.en, copied with its record below another base folder.
    QString copyOfSharedVariant(const QString& base) const;

    PocketSphinxSpeechPackage package_;
    QTemporaryDir shared_;
    QString sharedFolder_;
};

QString TestPocketSphinxPackage::downloadInto(const QString& base, const QString& variant)
{
    return package_.download(requestFor(base, variant), {}, platform::CancelFlag());
}

QString TestPocketSphinxPackage::copyOfSharedVariant(const QString& base) const
{
    const QString folder = base + "/models/" + repository + "/" + QFileInfo(sharedFolder_).fileName();
    for (const QString& entry : entriesUnder(sharedFolder_)) {
        const QString from = sharedFolder_ + '/' + entry;
        if (QFileInfo(from).isDir()) {
            QDir().mkpath(folder + '/' + entry);
        } else {
            QFile::copy(from, folder + '/' + entry);
        }
    }
    const QString record = platform::linux_::PocketSphinxModelRecord::pathFor(folder);
    QDir().mkpath(QFileInfo(record).absolutePath());
    QFile::copy(platform::linux_::PocketSphinxModelRecord::pathFor(sharedFolder_), record);
    return folder;
}

void TestPocketSphinxPackage::initTestCase()
{
    if (!QFileInfo::exists(PocketSphinxSpeechPackage::defaultInstalledModel()) || speechRecordingsFolder().isEmpty()) {
        QSKIP("pocketsphinx-en-us and pocketsphinx-testdata are needed");
    }
    QVERIFY(shared_.isValid());
    sharedFolder_ = downloadInto(shared_.path(), QStringLiteral("base.en"));
}

void TestPocketSphinxPackage::downloadCopiesTheInstalledModelIntoTheVariantFolder()
{
    QTemporaryDir base;
    std::vector<double> fractions;
    const QString folder = package_.download(requestFor(base.path(), QStringLiteral("small.en")),
                                             [&](const platform::DownloadProgress& p) {
                                                 fractions.push_back(p.fractionCompleted);
                                             },
                                             platform::CancelFlag());

    QCOMPARE(folder, base.path() + QStringLiteral("/models/argmaxinc/whisperkit-coreml/openai_whisper-small.en"));
    const QStringList expected{
        "AudioEncoder.mlmodelc",
        "AudioEncoder.mlmodelc/mdef",
        "AudioEncoder.mlmodelc/means",
        "AudioEncoder.mlmodelc/noisedict",
        "AudioEncoder.mlmodelc/sendump",
        "AudioEncoder.mlmodelc/transition_matrices",
        "AudioEncoder.mlmodelc/variances",
        "MelSpectrogram.mlmodelc",
        "MelSpectrogram.mlmodelc/feat.params",
        "TextDecoder.mlmodelc",
        "TextDecoder.mlmodelc/cmudict-en-us.dict",
        "TextDecoder.mlmodelc/en-us.lm.bin",
    };
    QCOMPARE(entriesUnder(folder), expected);
    const QString installed = PocketSphinxSpeechPackage::defaultInstalledModel();
    QCOMPARE(QFileInfo(folder + "/TextDecoder.mlmodelc/en-us.lm.bin").size(),
             QFileInfo(installed + "/en-us.lm.bin").size());
    QCOMPARE(QFileInfo(folder + "/AudioEncoder.mlmodelc/mdef").size(), QFileInfo(installed + "/en-us/mdef").size());
    // The dictionary keeps every pronunciation of the language model's words and drops words
    // the language model does not know.
    const QByteArrayList kept = dictionaryLines(folder + "/TextDecoder.mlmodelc/cmudict-en-us.dict");
    for (const char* entry : {"read R EH D", "read(2) R IY D", "hello HH AH L OW", "forward F AO R W ER D"}) {
        QVERIFY2(kept.contains(entry), entry);
    }
    const QByteArrayList all = dictionaryLines(installed + "/cmudict-en-us.dict");
    QVERIFY(all.contains("exabyte EH K S AH B AY T"));
    QVERIFY(!kept.contains("exabyte EH K S AH B AY T"));
    QVERIFY(kept.size() < all.size());

    // The large language model alone takes many blocks, so progress is seen rising.
    QVERIFY(fractions.size() > 10);
    QCOMPARE(fractions.front(), 0.0);
    QCOMPARE(fractions.back(), 1.0);
    QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
    QVERIFY(std::all_of(fractions.begin(), fractions.end(), [](double f) { return f >= 0.0 && f <= 1.0; }));
}

void TestPocketSphinxPackage::downloadOfAPresentVariantCopiesNothing()
{
    const QFileInfo before(sharedFolder_ + "/TextDecoder.mlmodelc/en-us.lm.bin");
    std::vector<double> fractions;
    const QString folder = package_.download(requestFor(shared_.path(), QStringLiteral("base.en")),
                                             [&](const platform::DownloadProgress& p) {
                                                 fractions.push_back(p.fractionCompleted);
                                             },
                                             platform::CancelFlag());
    QCOMPARE(folder, sharedFolder_);
    QCOMPARE(QFileInfo(folder + "/TextDecoder.mlmodelc/en-us.lm.bin").lastModified(), before.lastModified());
    QCOMPARE(fractions, (std::vector<double>{0.0, 1.0}));
}

void TestPocketSphinxPackage::cancelledDownloadLeavesNoPartInPlace()
{
    QTemporaryDir base;
    platform::CancelFlag cancel;
    int reports = 0;
    const auto cancelMidway = [&](const platform::DownloadProgress&) {
        if (++reports == 5) {
            cancel.cancel();
        }
    };
    QVERIFY_THROWS_EXCEPTION(platform::CancellationError,
                             package_.download(requestFor(base.path(), QStringLiteral("tiny.en")), cancelMidway, cancel));
    const QString folder = base.path() + "/models/" + repository + "/openai_whisper-tiny.en";
    QVERIFY(!hasAllParts(folder));
    for (const QString& entry : entriesUnder(folder)) {
        QVERIFY2(!entry.contains(QStringLiteral(".partial")), qPrintable(entry));
    }

    // The next download finishes the job.
    QCOMPARE(downloadInto(base.path(), QStringLiteral("tiny.en")), folder);
    QVERIFY(hasAllParts(folder));
}

void TestPocketSphinxPackage::secondDownloadOfAVariantWaitsForTheFirst()
{
    QTemporaryDir base;
    Latch firstHeld;
    std::atomic<bool> firstDone = false;
    std::atomic<int> secondReportsBeforeFirstDone = 0;
    auto first = std::async(std::launch::async, [&] {
        bool held = false;
        const QString folder = package_.download(requestFor(base.path(), QStringLiteral("base")),
                                                 [&](const platform::DownloadProgress& p) {
                                                     if (!held) {
                                                         held = true;
                                                         firstHeld.wait();
                                                     }
                                                     // Its last report comes while it still
                                                     // writes the folder.
                                                     if (p.fractionCompleted == 1.0) {
                                                         firstDone = true;
                                                     }
                                                 },
                                                 platform::CancelFlag());
        return folder;
    });
    firstHeld.waitUntilReached();

    // A waiting download can still be cancelled.
    platform::CancelFlag cancelWhileWaiting;
    auto cancelled = std::async(std::launch::async, [&] {
        package_.download(requestFor(base.path(), QStringLiteral("base")), {}, cancelWhileWaiting);
    });
    auto second = std::async(std::launch::async, [&] {
        return package_.download(requestFor(base.path(), QStringLiteral("base")),
                                 [&](const platform::DownloadProgress&) {
                                     if (!firstDone) {
                                         ++secondReportsBeforeFirstDone;
                                     }
                                 },
                                 platform::CancelFlag());
    });
    cancelWhileWaiting.cancel();
    QVERIFY_THROWS_EXCEPTION(platform::CancellationError, cancelled.get());
    QCOMPARE(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    firstHeld.open();
    const QString folder = first.get();
    QCOMPARE(second.get(), folder);
    QCOMPARE(secondReportsBeforeFirstDone.load(), 0);
    QVERIFY(hasAllParts(folder));
}

void TestPocketSphinxPackage::downloadRefuses_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("modelInstalled");
    QTest::addColumn<QString>("messagePart");

    QTest::newRow("model not installed") << QStringLiteral("base.en") << false << QStringLiteral("pocketsphinx-en-us");
    QTest::newRow("name climbing out") << QStringLiteral("../../escape") << true << QStringLiteral("not a valid");
    QTest::newRow("name with a folder") << QStringLiteral("a/b") << true << QStringLiteral("not a valid");
    QTest::newRow("empty name") << QString() << true << QStringLiteral("not a valid");
}

void TestPocketSphinxPackage::downloadRefuses()
{
    QFETCH(QString, variant);
    QFETCH(bool, modelInstalled);
    QFETCH(QString, messagePart);

    QTemporaryDir base;
    QTemporaryDir emptyInstall;
    PocketSphinxSpeechPackage package(modelInstalled ? PocketSphinxSpeechPackage::defaultInstalledModel()
                                                     : emptyInstall.path());
    try {
        package.download(requestFor(base.path(), variant), {}, platform::CancelFlag());
        QFAIL("the download went ahead");
    } catch (const platform::SpeechPackageError& error) {
        QVERIFY2(error.message().contains(messagePart), qPrintable(error.message()));
    }
    QVERIFY(entriesUnder(base.path()).isEmpty());
}

// A damaged file in any part: the package never hands it to the recognizer (which would end the
// process on some of them), a size change already makes the folder not intact for the scans,
// and the next download copies again exactly what differs and says in the log which variant it
// repairs and how the first file that did not match differs.
void TestPocketSphinxPackage::damagedVariantIsRefusedAndRepairedByTheNextDownload_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("logged");
    QTest::newRow("truncated features") << QStringLiteral("MelSpectrogram.mlmodelc/feat.params")
                                        << int(Damage::truncated) << QStringLiteral(" bytes instead of ");
    QTest::newRow("random mdef") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << int(Damage::random)
                                 << QStringLiteral("differs in content");
    QTest::newRow("missing mdef") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << int(Damage::missing)
                                  << QStringLiteral("is missing");
    QTest::newRow("mdef replaced by a folder") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << int(Damage::folder)
                                               << QStringLiteral("not a readable regular file");
    QTest::newRow("random sendump") << QStringLiteral("AudioEncoder.mlmodelc/sendump") << int(Damage::random)
                                    << QStringLiteral("differs in content");
    QTest::newRow("truncated language model") << QStringLiteral("TextDecoder.mlmodelc/en-us.lm.bin")
                                              << int(Damage::truncated) << QStringLiteral(" bytes instead of ");
    QTest::newRow("empty dictionary") << QStringLiteral("TextDecoder.mlmodelc/cmudict-en-us.dict")
                                      << int(Damage::emptied) << QStringLiteral("has 0 bytes instead of");
    QTest::newRow("random dictionary") << QStringLiteral("TextDecoder.mlmodelc/cmudict-en-us.dict")
                                       << int(Damage::random) << QStringLiteral("differs in content");
}

void TestPocketSphinxPackage::damagedVariantIsRefusedAndRepairedByTheNextDownload()
{
    QFETCH(QString, file);
    QFETCH(int, how);
    QFETCH(QString, logged);
    QTemporaryDir base;
    const QString folder = copyOfSharedVariant(base.path());
    QVERIFY(package_.isIntactVariantFolder(folder));
    const QMap<QString, QByteArray> good = hashesUnder(folder);
    // A part that was not damaged is left as it was.
    const QString otherPart = file.startsWith(QLatin1String("TextDecoder"))
        ? QStringLiteral("AudioEncoder.mlmodelc/mdef")
        : QStringLiteral("TextDecoder.mlmodelc/en-us.lm.bin");
    const QDateTime untouched = QFileInfo(folder + '/' + otherPart).lastModified();

    damage(folder + '/' + file, Damage(how));
    QCOMPARE(package_.isIntactVariantFolder(folder), Damage(how) == Damage::random);
    QVERIFY_THROWS_EXCEPTION(platform::DamagedModelError, package_.createPipeline(configurationFor(base.path(), folder)));

    ScopedLogCapture log;
    QCOMPARE(downloadInto(base.path(), QStringLiteral("base.en")), folder);
    QVERIFY(package_.isIntactVariantFolder(folder));
    QCOMPARE(hashesUnder(folder), good);
    QCOMPARE(QFileInfo(folder + '/' + otherPart).lastModified(), untouched);
    const QList<platform::LogRecord> records = log->records();
    QVERIFY2(std::any_of(records.begin(), records.end(),
                         [&](const platform::LogRecord& record) {
                             return record.message.startsWith("model base.en is repaired: “" + file + "” ")
                                 && record.message.contains(logged);
                         }),
             qPrintable(log->lines().join('\n')));

    // Once repaired there is nothing to repair.
    log->clear();
    downloadInto(base.path(), QStringLiteral("base.en"));
    QVERIFY2(!log->contains("repaired"), qPrintable(log->lines().join('\n')));
}

// A variant copied before its files were recorded cannot be checked: it is copied again.
void TestPocketSphinxPackage::folderWithoutARecordIsDownloadedAgain()
{
    QTemporaryDir base;
    const QString folder = copyOfSharedVariant(base.path());
    const QString record = platform::linux_::PocketSphinxModelRecord::pathFor(folder);
    QVERIFY2(QFile::exists(record), qPrintable(record));
    QVERIFY(record.startsWith(base.path() + "/models/" + repository + "/.cache/huggingface/download/"));
    QVERIFY(QFile::remove(record));
    QVERIFY(!package_.isIntactVariantFolder(folder));
    QVERIFY_THROWS_EXCEPTION(platform::DamagedModelError, package_.createPipeline(configurationFor(base.path(), folder)));
    ScopedLogCapture log;
    downloadInto(base.path(), QStringLiteral("base.en"));
    QVERIFY(package_.isIntactVariantFolder(folder));
    QVERIFY(package_.createPipeline(configurationFor(base.path(), folder)));
    QVERIFY2(log->contains("model base.en is repaired: it has no readable record"),
             qPrintable(log->lines().join('\n')));
}

// Something other than a folder where the variant folder belongs is set aside like a damaged
// part, and the variant downloaded into a folder in its place; a first download into an empty
// place is no repair.
void TestPocketSphinxPackage::variantFolderReplacedByAFileIsRepaired_data()
{
    QTest::addColumn<QString>("standing");
    QTest::newRow("a regular file") << QStringLiteral("file");
    QTest::newRow("a link to nothing") << QStringLiteral("dangling link");
    QTest::newRow("a link to a file") << QStringLiteral("link to a file");
    QTest::newRow("nothing") << QString();
}

void TestPocketSphinxPackage::variantFolderReplacedByAFileIsRepaired()
{
    QFETCH(QString, standing);
    QTemporaryDir base;
    const QString repositoryFolder = base.path() + "/models/" + repository;
    const QString folder = repositoryFolder + "/openai_whisper-base.en";
    const QString elsewhere = base.path() + "/elsewhere";
    QVERIFY(QDir().mkpath(repositoryFolder));
    QFile outside(elsewhere);
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("not a model");
    outside.close();
    if (standing == "file") {
        QVERIFY(QFile::copy(elsewhere, folder));
    } else if (standing == "dangling link") {
        QVERIFY(QFile::link(base.path() + "/nowhere", folder));
    } else if (standing == "link to a file") {
        QVERIFY(QFile::link(elsewhere, folder));
    }
    QVERIFY(!package_.isIntactVariantFolder(folder));

    ScopedLogCapture log;
    QCOMPARE(downloadInto(base.path(), QStringLiteral("base.en")), folder);
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(package_.isIntactVariantFolder(folder));
    QVERIFY(package_.createPipeline(configurationFor(base.path(), folder)));
    // What a link pointed to is not the package's.
    QCOMPARE(QFileInfo(elsewhere).size(), qint64(11));
    if (standing.isEmpty()) {
        QVERIFY2(!log->contains("repaired"), qPrintable(log->lines().join('\n')));
    } else {
        QVERIFY2(log->contains("model base.en is repaired: “openai_whisper-base.en” was not a folder"),
                 qPrintable(log->lines().join('\n')));
    }
}

// The recognizer's own errors (here on a language model it cannot read, handed to it past the
// package's check) are lines of our log rather than nothing.
void TestPocketSphinxPackage::recognizerErrorsReachOurLog()
{
    QTemporaryDir base;
    const QString folder = downloadInto(base.path(), QStringLiteral("base.en"));
    QFile lm(folder + "/TextDecoder.mlmodelc/en-us.lm.bin");
    QVERIFY(lm.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lm.write("not a language model");
    lm.close();
    ScopedLogCapture log;
    QVERIFY_THROWS_EXCEPTION(platform::SpeechPackageError, platform::linux_::PocketSphinxPipeline pipeline(folder));
    bool reported = false;
    for (const platform::LogRecord& record : log->records()) {
        reported = reported
            || (record.category == "models" && record.level == platform::LogLevel::Error
                && record.message.startsWith("speech recognizer: "));
    }
    QVERIFY2(reported, qPrintable(log->lines().join('\n')));
}

void TestPocketSphinxPackage::pipelineLoadsOnlyFromTheVariantFolder()
{
    QTemporaryDir base;
    const QString folder = downloadInto(base.path(), QStringLiteral("base.en"));
    const auto pipeline = package_.createPipeline(configurationFor(base.path(), folder));
    QVERIFY(pipeline);
    // Its tokens are the words of its own dictionary.
    QVERIFY(pipeline->tokenizer());
    QCOMPARE(pipeline->tokenizer()->encode(QStringLiteral(" forward")).size(), std::size_t{1});

    // Without its parts the variant cannot be loaded, though the installed model is still there.
    for (const char* part : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc", "TextDecoder.mlmodelc"}) {
        QTemporaryDir partial;
        const QString copy = downloadInto(partial.path(), QStringLiteral("base.en"));
        QVERIFY(QDir(copy + QLatin1Char('/') + QString::fromUtf8(part)).removeRecursively());
        QVERIFY_THROWS_EXCEPTION(platform::SpeechPackageError,
                                 package_.createPipeline(configurationFor(partial.path(), copy)));
    }
    // A damaged language model is not quietly replaced by the installed one.
    QFile damaged(folder + "/TextDecoder.mlmodelc/en-us.lm.bin");
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a language model");
    damaged.close();
    QVERIFY_THROWS_EXCEPTION(platform::SpeechPackageError, package_.createPipeline(configurationFor(base.path(), folder)));
    // The pipeline made before keeps working.
    const std::vector<float> speech = loadRecordingSamples(speechRecordings().front());
    QCOMPARE(pipeline->transcribe(speech, {}).front().text, QStringLiteral("Go forward ten meters."));
}

void TestPocketSphinxPackage::transcribesAsWellAsTheBareDecoder()
{
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    BarePocketSphinx bare;
    QVERIFY(bare.isValid());

    // Options the engine cannot honour change nothing, nor tokens its tokenizer never gave.
    platform::DecodingOptions unusual;
    unusual.language = QStringLiteral("de");
    unusual.temperature = 0.8f;
    unusual.promptTokens = std::vector<int>{1, 2, 3};
    unusual.task = platform::DecodingTask::translate;

    int referenceWords = 0;
    int ourEdits = 0;
    int bareEdits = 0;
    for (const SpeechRecording& recording : speechRecordings()) {
        const std::vector<float> samples = loadRecordingSamples(recording);
        const std::vector<platform::TranscriptionResult> results = pipeline->transcribe(samples, {});
        QCOMPARE(results.size(), std::size_t{1});
        const QStringList reference = normalizedWords(recording.reference);
        const int ours = wordEdits(reference, normalizedWords(results.front().text));
        const int plain = wordEdits(reference, normalizedWords(bare.decode(samples)));
        qInfo("%s: %d of %lld words wrong (bare decoder %d)", qPrintable(recording.name), ours,
              static_cast<long long>(reference.size()), plain);
        referenceWords += reference.size();
        ourEdits += ours;
        bareEdits += plain;
        QCOMPARE(pipeline->transcribe(samples, unusual).front().text, results.front().text);
    }
    const double ourRate = double(ourEdits) / referenceWords;
    const double bareRate = double(bareEdits) / referenceWords;
    qInfo("word error rate %.3f, bare decoder %.3f", ourRate, bareRate);
    QVERIFY(ourEdits <= bareEdits);
    // Below the bare decoder's 0.267 on these recordings; a recognizer that lost its feature
    // settings is far worse.
    QVERIFY2(ourRate <= 0.25, qPrintable(QString::number(ourRate)));
}

// A downloaded variant's dictionary is trimmed to the language model's words; on every recording
// that must give exactly the words the plain library gives with its full dictionary and the
// same search settings, in the form of dictated text and in no other way changed. (The library
// takes the mean of the cepstra over the whole recording, the package over a few seconds around
// each frame; on each of these recordings that gives the same words.)
void TestPocketSphinxPackage::transcribesWordForWordLikeTheBareDecoderWithTheSameSearch()
{
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    for (const SpeechRecording& recording : speechRecordings()) {
        // A fresh decoder each time: the plain library's front end carries its noise estimate
        // from one utterance into the next, the package's does not.
        BarePocketSphinx bare(BarePocketSphinx::packageSearch());
        QVERIFY(bare.isValid());
        const std::vector<float> samples = loadRecordingSamples(recording);
        const QString text = pipeline->transcribe(samples, {}).front().text;
        const QString words = bare.decode(samples);
        QCOMPARE(text, platform::linux_::DictationTextForm::shared().apply(words));
        QCOMPARE(text.toLower().remove(u'.'), words);
        QVERIFY2(text.front().isUpper() && text.endsWith(u'.'), qPrintable(text));
    }
}

void TestPocketSphinxPackage::transcribesDegenerateInput_data()
{
    QTest::addColumn<std::vector<float>>("samples");
    QTest::newRow("no samples") << std::vector<float>{};
    QTest::newRow("silence") << std::vector<float>(16000, 0.0f);
    QTest::newRow("not numbers") << std::vector<float>(8000, std::nanf(""));
    QTest::newRow("beyond full scale") << std::vector<float>(8000, 4.0f);
    QTest::newRow("a single sample") << std::vector<float>{0.5f};
}

void TestPocketSphinxPackage::transcribesDegenerateInput()
{
    QFETCH(std::vector<float>, samples);
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    const std::vector<platform::TranscriptionResult> results = pipeline->transcribe(samples, {});
    QCOMPARE(results.size(), std::size_t{1});
    QVERIFY(normalizedWords(results.front().text).size() <= 2);
}

// A window's audio may arrive in pieces of any size, and a decoder may have decoded anything
// before: the text is the one of the whole window given at once.
void TestPocketSphinxPackage::streamGivesTheWindowsTextHoweverItIsCut()
{
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    std::vector<std::vector<float>> windows;
    for (const SpeechRecording& recording : speechRecordings()) {
        windows.push_back(loadRecordingSamples(recording));
    }
    // As long as a long take's chunk.
    windows.push_back(joinedRecordings(speechRecordings(), 0.5));
    std::mt19937 random(14);
    for (const std::vector<float>& window : windows) {
        const QString whole = pipeline->transcribe(window, {}).front().text;
        // Pieces from a few samples to a second of audio, as buffers and as the take's feeder
        // hand them over.
        for (const std::size_t largest : {std::size_t{1024}, std::size_t{16000}}) {
            const std::unique_ptr<platform::SpeechStream> stream = pipeline->startStream({});
            for (std::size_t at = 0; at < window.size();) {
                const std::size_t piece = std::min<std::size_t>(1 + random() % largest, window.size() - at);
                stream->feed(std::span<const float>(window).subspan(at, piece));
                at += piece;
            }
            QCOMPARE(stream->finish().front().text, whole);
        }
    }
    // A stream dropped unfinished leaves its decoder ready for the next window.
    {
        const std::unique_ptr<platform::SpeechStream> dropped = pipeline->startStream({});
        dropped->feed(windows.front());
    }
    QCOMPARE(pipeline->transcribe(windows.front(), {}).front().text, QStringLiteral("Go forward ten meters."));
}

void TestPocketSphinxPackage::windowsDecodedSideBySideGiveTheirOwnTexts()
{
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    QVERIFY(pipeline->concurrentWindows() >= 1);
    std::vector<std::vector<float>> windows;
    std::vector<QString> alone;
    for (const SpeechRecording& recording : speechRecordings()) {
        windows.push_back(loadRecordingSamples(recording));
        alone.push_back(pipeline->transcribe(windows.back(), {}).front().text);
    }
    std::vector<std::future<QString>> together;
    for (const std::vector<float>& window : windows) {
        together.push_back(std::async(std::launch::async, [&] { return pipeline->transcribe(window, {}).front().text; }));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QCOMPARE(together[i].get(), alone[i]);
    }
}

// Decoders beyond the first are kept between the windows of work that holds them, so that a take
// does not load the model for each window, and freed once the work and its last window have
// ended, whichever ends last; the first stays and still decodes.
void TestPocketSphinxPackage::decodersMadeForWindowsSideBySideGoWhenTheWorkEnds()
{
    platform::linux_::PocketSphinxPipeline pipeline(sharedFolder_, 3);
    QCOMPARE(pipeline.decoders(), 1);
    const std::vector<float> speech = loadRecordingSamples(speechRecordings().front());
    const auto threeStreams = [&] {
        std::vector<std::unique_ptr<platform::SpeechStream>> streams;
        for (int i = 0; i < 3; ++i) {
            streams.push_back(pipeline.startStream({}));
            streams.back()->feed(speech);
        }
        return streams;
    };

    std::shared_ptr<void> work = pipeline.holdWindowDecoders();
    QVERIFY(work);
    for (int window = 0; window < 2; ++window) {
        for (const auto& stream : threeStreams()) {
            QCOMPARE(stream->finish().front().text, QStringLiteral("Go forward ten meters."));
        }
        QCOMPARE(pipeline.decoders(), 3);
    }
    // The work ends while a window is still being decoded: that window's decoder goes after it.
    {
        std::vector<std::unique_ptr<platform::SpeechStream>> streams = threeStreams();
        work.reset();
        streams.pop_back();
        QTest::qWait(50);
        QCOMPARE(pipeline.decoders(), 3);
    }
    QTRY_COMPARE(pipeline.decoders(), 1);

    // Without any work held, the window that ends last lets them go.
    {
        std::vector<std::unique_ptr<platform::SpeechStream>> streams = threeStreams();
        QCOMPARE(pipeline.decoders(), 3);
        streams.front()->finish();
    }
    QTRY_COMPARE(pipeline.decoders(), 1);
    QCOMPARE(pipeline.transcribe(speech, {}).front().text, QStringLiteral("Go forward ten meters."));
    QCOMPARE(pipeline.decoders(), 1);
}

// The search is narrower than it was, chosen on the recordings; on long windows of them too it
// must cost no words against the former search.
void TestPocketSphinxPackage::longWindowsTranscribeAtLeastAsWellAsWithTheFormerSearch()
{
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    std::vector<SpeechRecording> recordings = speechRecordings();
    int referenceWords = 0;
    int ourEdits = 0;
    int bareEdits = 0;
    for (int rotation = 0; rotation < 2; ++rotation) {
        std::rotate(recordings.begin(), recordings.begin() + 3, recordings.end());
        QStringList reference;
        for (const SpeechRecording& recording : recordings) {
            reference += normalizedWords(recording.reference);
        }
        const std::vector<float> window = joinedRecordings(recordings, 0.5);
        referenceWords += int(reference.size());
        ourEdits += wordEdits(reference, normalizedWords(pipeline->transcribe(window, {}).front().text));
        BarePocketSphinx bare(BarePocketSphinx::firstPassOnly());
        bareEdits += wordEdits(reference, normalizedWords(bare.decode(window)));
    }
    qInfo("%.0f s windows: word error rate %.3f, former search %.3f", double(joinedRecordings(recordings, 0.5).size()) / 16000.0,
          double(ourEdits) / referenceWords, double(bareEdits) / referenceWords);
    QVERIFY(ourEdits <= bareEdits);
}

// One decoder serves every transcription here, so each one goes through the decoder that decoded
// the one before it.
void TestPocketSphinxPackage::customWordsSteerOnlyTheirOwnTranscription()
{
    QTemporaryDir spokenFolder;
    const auto spoken = spokenByFlite(QStringLiteral("Sorbelin types what you say into any window."), spokenFolder.path());
    if (!spoken) {
        QSKIP("flite is needed");
    }
    platform::linux_::PocketSphinxPipeline pipeline(sharedFolder_, 1);
    const platform::SpeechTokenizer* tokenizer = pipeline.tokenizer();
    QVERIFY(tokenizer);
    std::vector<std::vector<float>> windows{*spoken};
    for (const SpeechRecording& recording : speechRecordings()) {
        windows.push_back(loadRecordingSamples(recording));
    }
    std::vector<QString> plain;
    for (const std::vector<float>& window : windows) {
        plain.push_back(pipeline.transcribe(window, {}).front().text);
    }
    QVERIFY2(!plain.front().contains(QStringLiteral("Sorbelin")), qPrintable(plain.front()));

    platform::DecodingOptions sorbelin;
    sorbelin.promptTokens = tokenizer->encode(QStringLiteral(" Sorbelin"));
    platform::DecodingOptions others;
    others.promptTokens = tokenizer->encode(QStringLiteral(" Grafana, Dashwood"));
    // Two words and the comma between them.
    QCOMPARE(others.promptTokens->size(), std::size_t{3});

    // A word the dictionary lacks, and a name it has, come out as the user wrote them.
    const QString steered = pipeline.transcribe(*spoken, sorbelin).front().text;
    QVERIFY2(steered.startsWith(QStringLiteral("Sorbelin types")), qPrintable(steered));
    const QString reading = pipeline.transcribe(windows[2], others).front().text;
    QVERIFY2(reading.contains(QStringLiteral("john Dashwood")), qPrintable(reading));
    QVERIFY2(plain[2].contains(QStringLiteral("john dashwood")), qPrintable(plain[2]));

    // Another transcription's words are not this one's, and the same words give the same text
    // after another vocabulary.
    const QString elsewhere = pipeline.transcribe(*spoken, others).front().text;
    QVERIFY2(!elsewhere.contains(QStringLiteral("Sorbelin")), qPrintable(elsewhere));
    QCOMPARE(pipeline.transcribe(*spoken, sorbelin).front().text, steered);

    // Fed as a take records it, the window gives the same text.
    const std::unique_ptr<platform::SpeechStream> stream = pipeline.startStream(sorbelin);
    for (std::size_t at = 0; at < spoken->size(); at += 1024) {
        stream->feed(std::span<const float>(*spoken).subspan(at, std::min<std::size_t>(1024, spoken->size() - at)));
    }
    QCOMPARE(stream->finish().front().text, steered);

    // Without custom words every window is decoded exactly as before there were any.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        QCOMPARE(pipeline.transcribe(windows[i], {}).front().text, plain[i]);
    }
}

// The words' share of the mixed model: large enough that each name comes out where it is said,
// small enough that a common word stays itself next to a custom word that sounds the same
// ("there" and "Their"), so that speech without any custom word decodes as with no vocabulary.
void TestPocketSphinxPackage::customWordsComeOutWhereTheyAreSaidAndNowhereElse()
{
    const QStringList vocabulary{QStringLiteral("Kubernetes"), QStringLiteral("Sorbelin"), QStringLiteral("Postgres"),
                                 QStringLiteral("Terraform"),  QStringLiteral("Dashwood"), QStringLiteral("Their"),
                                 QStringLiteral("Bee"),        QStringLiteral("Knight"),   QStringLiteral("Weak")};
    struct Recording {
        std::vector<float> samples;
        // The custom words it says; none for one that has only words sounding like them.
        QStringList says;
    };
    std::vector<Recording> recordings;
    QTemporaryDir spokenFolder;
    const std::pair<const char*, const char*> sentences[] = {
        {"Please deploy the new service on Kubernetes before lunch.", "Kubernetes"},
        {"Sorbelin types what you say into any window.", "Sorbelin"},
        {"Our team moved the database to Postgres last week.", "Postgres"},
        {"We describe the whole network in Terraform now.", "Terraform"},
        {"The servers are set up with Ansible every night.", nullptr},
    };
    for (const auto& [text, word] : sentences) {
        auto spoken = spokenByFlite(QString::fromUtf8(text), spokenFolder.path());
        if (!spoken) {
            QSKIP("flite is needed");
        }
        recordings.push_back({std::move(*spoken), word != nullptr ? QStringList{QString::fromUtf8(word)} : QStringList()});
    }
    // Among them "there might be" and "to be".
    for (const SpeechRecording& recording : speechRecordings()) {
        const bool dashwood = recording.reference.contains(QStringLiteral("dashwood"));
        recordings.push_back({loadRecordingSamples(recording), dashwood ? QStringList{QStringLiteral("Dashwood")} : QStringList()});
    }

    platform::linux_::PocketSphinxPipeline pipeline(sharedFolder_, 1);
    platform::DecodingOptions steered;
    steered.promptTokens = pipeline.tokenizer()->encode(vocabulary.join(QStringLiteral(", ")));
    int sayingNone = 0;
    for (const Recording& recording : recordings) {
        const QString text = pipeline.transcribe(recording.samples, steered).front().text;
        if (recording.says.isEmpty()) {
            ++sayingNone;
            QCOMPARE(text, pipeline.transcribe(recording.samples, {}).front().text);
            continue;
        }
        static const QRegularExpression notInWords(QStringLiteral("[^\\w']+"));
        const QStringList words = text.split(notInWords, Qt::SkipEmptyParts);
        for (const QString& word : vocabulary) {
            QVERIFY2(words.contains(word) == recording.says.contains(word), qPrintable(word + QStringLiteral(": ") + text));
        }
    }
    QCOMPARE(sayingNone, 6);
}

void TestPocketSphinxPackage::customWordsThatCannotBePreparedLeaveThePlainText()
{
    QTemporaryDir spokenFolder;
    const auto spoken = spokenByFlite(QStringLiteral("Sorbelin types what you say into any window."), spokenFolder.path());
    if (!spoken) {
        QSKIP("flite is needed");
    }
    // The words' files go to the temporary folder, here a full disk.
    SmallDisk disk(64);
    if (!disk.mounted()) {
        QSKIP("needs to mount a small file system (root)");
    }
    disk.fill();
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(disk.filePath(QString())));
    platform::linux_::PocketSphinxPipeline pipeline(sharedFolder_, 1);
    if (temporary.isNull()) {
        qunsetenv("TMPDIR");
    } else {
        qputenv("TMPDIR", temporary);
    }
    platform::DecodingOptions sorbelin;
    sorbelin.promptTokens = pipeline.tokenizer()->encode(QStringLiteral(" Sorbelin"));
    const std::vector<platform::TranscriptionResult> steered = pipeline.transcribe(*spoken, sorbelin);
    QCOMPARE(steered.front().text, pipeline.transcribe(*spoken, {}).front().text);
}

void TestPocketSphinxPackage::windowsOfOneVocabularyDecodedSideBySideGiveTheSameText()
{
    QTemporaryDir spokenFolder;
    const auto spoken = spokenByFlite(QStringLiteral("Sorbelin types what you say into any window."), spokenFolder.path());
    if (!spoken) {
        QSKIP("flite is needed");
    }
    const auto pipeline = package_.createPipeline(configurationFor(shared_.path(), sharedFolder_));
    platform::DecodingOptions sorbelin;
    sorbelin.promptTokens = pipeline->tokenizer()->encode(QStringLiteral(" Sorbelin"));
    const QString alone = pipeline->transcribe(*spoken, sorbelin).front().text;
    const QString plain = pipeline->transcribe(*spoken, {}).front().text;
    std::vector<std::future<QString>> steered;
    std::vector<std::future<QString>> unsteered;
    for (int i = 0; i < 3; ++i) {
        steered.push_back(std::async(std::launch::async, [&] { return pipeline->transcribe(*spoken, sorbelin).front().text; }));
        unsteered.push_back(std::async(std::launch::async, [&] { return pipeline->transcribe(*spoken, {}).front().text; }));
    }
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(steered[i].get(), alone);
        QCOMPARE(unsteered[i].get(), plain);
    }
}

QTEST_GUILESS_MAIN(TestPocketSphinxPackage)
#include "test_pocketsphinx_package.moc"
