/*
 * Checks that the reader behind AudioFileDecoder gets its FFmpeg code from a loadable module, and
 * only when a file is first opened. initTestCase runs first and stores the module path and a
 * recording that the other tests use. Most tests reduce an open to one string through openError,
 * where empty means success, so results compare directly with an expected message. Captured log
 * lines then show how often a load was tried or reported, both for repeated opens and for threads
 * that open together.
 */
#include "platform/linux/LazyAudioFileReader.h"
#include "platform/linux/MediaFilesModule.h"
#include "speech/AudioFileDecoder.h"

#include "CapturingLogSink.h"
#include "SpeechRecordings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// Compared character for character with what open() throws, so a change to the reader's message
// has to be repeated here.
const QString unavailable = QStringLiteral("The decoder for media files could not be loaded. Reinstalling Sorbelin "
                                           "with its FFmpeg libraries may help.");

// The module this build made, in the program's folder of the build.
QString builtModule()
{
    // The variable wins whenever it is set. The fallback is one level above the test binary, and
    // the module is then looked for under src/ in that folder.
    const QString build = qEnvironmentVariable("SORBELIN_BUILD_DIR",
                                               QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    return QDir(build).absoluteFilePath(QStringLiteral("src/") + QLatin1String(platform::linux_::kMediaFilesModuleName));
}

// The message open() threw, or empty when it opened the file.
QString openError(platform::AudioFileReader& reader, const QString& path)
{
    // Only AudioFileError is turned into text; another exception type passes through. A returned
    // message therefore also shows that the type thrown by the module matches the one known here.
    try {
        reader.open(path, platform::AudioFileKind::audioOnly);
        return {};
    } catch (const platform::AudioFileError& error) {
        return error.message();
    }
}

int loadedRecords(const CapturingLogSink& sink)
{
    // Counts lines by a fragment of their text, so rewording that log message would turn the count
    // into 0.
    return static_cast<int>(sink.lines().filter(QStringLiteral("Loaded the media file decoder")).size());
}

}  // namespace

// The application's reader: FFmpeg comes in a module loaded on the first file.
class TestLazyAudioFileReader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsARecordingThroughTheModule();
    void refusesWithTheLibrarysOrItsOwnError_data();
    void refusesWithTheLibrarysOrItsOwnError();
    void loadsOnTheFirstOpenAfterTheModuleAppears();
    void threadsOpeningAtOnceLoadItOnce();

private:
    // Filled once by initTestCase and only read afterwards, which is why the threads further down
    // can share both fields without a lock.
    QString module_;
    SpeechRecording recording_;
};

void TestLazyAudioFileReader::initTestCase()
{
    module_ = builtModule();
    QVERIFY2(QFile::exists(module_), qPrintable(module_));
    // The first .wav wins; later recordings are not looked at.
    for (const SpeechRecording& recording : speechRecordings()) {
        if (recording.path.endsWith(QLatin1String(".wav"))) {
            recording_ = recording;
            break;
        }
    }
    if (recording_.path.isEmpty()) {
        // A skip in initTestCase skips every test of the class, so no test has to handle an empty
        // recording_.
        QSKIP("pocketsphinx-testdata is needed");
    }
}

void TestLazyAudioFileReader::readsARecordingThroughTheModule()
{
    platform::linux_::LazyAudioFileReader reader(module_);
    const AudioFileDecoder decoder(reader);
    // The samples must be exactly equal, with no tolerance, to those loadRecordingSamples gives
    // for the same recording.
    QVERIFY(decoder.decodeAudioFile(recording_.path) == loadRecordingSamples(recording_));
}

void TestLazyAudioFileReader::refusesWithTheLibrarysOrItsOwnError_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    // The reader's own errors are thrown inside the module and must still be caught as theirs.
    QTest::newRow("missing file, read by the module") << "built" << "missing.wav"
                                                      << QStringLiteral("That file could not be found.");
    QTest::newRow("no module") << "missing" << "recording" << unavailable;
    QTest::newRow("module that is no library") << "text" << "recording" << unavailable;
    // The built module, named relative to the current folder: never looked for there.
    QTest::newRow("relative module path") << "relative" << "recording" << unavailable;
}

void TestLazyAudioFileReader::refusesWithTheLibrarysOrItsOwnError()
{
    QFETCH(QString, module);
    QFETCH(QString, file);
    QFETCH(QString, expected);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Carries the module's real file name, so the "text" row fails because of the content and not
    // because of the name.
    const QString junk = folder.filePath(QLatin1String(platform::linux_::kMediaFilesModuleName));
    QFile text(junk);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a shared object\n");
    text.close();

    const QString previousFolder = QDir::currentPath();
    // Makes "./" plus the module's name point at a file that exists. Elsewhere the relative row
    // would be refused just because nothing is there, and would prove nothing.
    QDir::setCurrent(QFileInfo(module_).absolutePath());
    // QCOMPARE returns from the function when it fails, so the folder is put back by a guard and
    // not by a last statement.
    const auto restoreFolder = qScopeGuard([&] { QDir::setCurrent(previousFolder); });

    const QMap<QString, QString> modules{
        {QStringLiteral("built"), module_},
        {QStringLiteral("missing"), folder.filePath(QStringLiteral("absent.so"))},
        {QStringLiteral("text"), junk},
        {QStringLiteral("relative"), QStringLiteral("./") + QFileInfo(module_).fileName()},
    };
    platform::linux_::LazyAudioFileReader reader(modules.value(module));
    // "recording" stands for the real recording; another name is taken inside the temporary
    // folder, where "missing.wav" does not exist.
    const QString path = file == QLatin1String("recording") ? recording_.path : folder.filePath(file);
    QCOMPARE(openError(reader, path), expected);
}

void TestLazyAudioFileReader::loadsOnTheFirstOpenAfterTheModuleAppears()
{
    ScopedLogCapture capture;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString copy = folder.filePath(QLatin1String(platform::linux_::kMediaFilesModuleName));
    // Built while no file exists at this path: construction must not need the module.
    platform::linux_::LazyAudioFileReader reader(copy);

    QCOMPARE(openError(reader, recording_.path), unavailable);
    QCOMPARE(openError(reader, recording_.path), unavailable);
    const QStringList failures = capture->lines().filter(QStringLiteral("could not be loaded"));
    // Two refused opens but one record, so a repeated failure is not logged again.
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.front().contains(copy), qPrintable(failures.front()));

    // The same reader is used again after the copy, so an earlier failure must not be remembered
    // as final.
    QVERIFY(QFile::copy(module_, copy));
    QCOMPARE(openError(reader, recording_.path), QString());
    QCOMPARE(loadedRecords(capture.sink()), 1);
}

void TestLazyAudioFileReader::threadsOpeningAtOnceLoadItOnce()
{
    ScopedLogCapture capture;
    platform::linux_::LazyAudioFileReader reader(module_);
    // Empty means success, so each slot starts with other text and a thread that did nothing
    // cannot pass. The vector has its full size before the threads take references to its
    // elements.
    std::vector<QString> errors(4, QStringLiteral("(not run)"));
    std::vector<std::thread> threads;
    for (QString& error : errors) {
        // Each thread writes only its own element, and the elements are read after all joins, so
        // the strings need no lock.
        threads.emplace_back([&reader, &error, this] { error = openError(reader, recording_.path); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const QString& error : errors) {
        QCOMPARE(error, QString());
    }
    QCOMPARE(loadedRecords(capture.sink()), 1);
}

QTEST_GUILESS_MAIN(TestLazyAudioFileReader)
#include "test_lazy_audio_file_reader.moc"
