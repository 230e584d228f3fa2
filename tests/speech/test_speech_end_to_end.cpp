/*
 * Runs real recordings through the PocketSphinx package and WhisperTranscriber, from fetching the
 * model to the finished text, and measures the result against the bare decoder. The tests share
 * one folder, package and transcriber, which initTestCase sets up with a first load. Each later
 * test relies on a loaded model, and the test that damages the variant repairs it through a new
 * load before it ends. Accuracy is judged by word edits against the reference texts, while
 * captured log lines show which path the transcriber took.
 */
#include "platform/linux/ffmpeg/FfmpegAudioFileReader.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "speech/AudioFileDecoder.h"
#include "speech/WhisperTranscriber.h"

#include "BarePocketSphinx.h"
#include "CapturingLogSink.h"
#include "SpeechRecordings.h"
#include "TaskOutcome.h"
#include "VirtualClock.h"

#include <QTemporaryDir>
#include <QtTest>

#include <mutex>

namespace {

const QString model = QStringLiteral("base.en");
// Real seconds a step may take under the sanitizers on a shared machine.
constexpr double stepLimit = 240.0;

}  // namespace

// The real road of a take: the package "downloads" and loads a variant, the transcriber cuts
// the samples into windows and the recognizer transcribes them.
class TestSpeechEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other tests, and a skip or failure in it keeps them from
    // running. They can therefore use recordings_ and transcriber_ without checking them.
    void initTestCase();
    void transcribesEachRecordingAsWellAsTheBareDecoder();
    void longTakeIsCutWithoutLosingASentence();
    void damagedVariantIsDownloadedAgainByTheNextLoad_data();
    void damagedVariantIsDownloadedAgainByTheNextLoad();
    void aWindowTheVocabularyDerailsIsDecodedAgainWithout();

private:
    // Waits for the task while pumping the clock. The result of the wait is not passed on, so
    // callers have to check the outcome before they use its value.
    template <typename T>
    std::shared_ptr<TaskOutcome<T>> finish(QCoro::Task<T> task)
    {
        auto outcome = observe(std::move(task));
        clock_.runUntil([&] { return outcome->done; }, stepLimit);
        return outcome;
    }
    QString transcribe(std::vector<float> samples, const QStringList& vocabulary = {});

    // The transcriber is built from the package and the clock, so it is declared after them and
    // destroyed before them; the folder outlives all three.
    QTemporaryDir folder_;
    VirtualClock clock_;
    platform::linux_::PocketSphinxSpeechPackage package_;
    std::unique_ptr<WhisperTranscriber> transcriber_;
    std::vector<SpeechRecording> recordings_;
};

// A failure is logged as a warning and returned as an empty string, so callers have to check for
// empty text. The samples are taken by value and moved on, which spares a copy when the caller
// moves them in.
QString TestSpeechEndToEnd::transcribe(std::vector<float> samples, const QStringList& vocabulary)
{
    const auto outcome = finish(transcriber_->transcribe(std::move(samples), model, vocabulary));
    if (!outcome->succeeded()) {
        qWarning("transcription failed: %s", qPrintable(outcome->errorText()));
        return {};
    }
    return *outcome->value;
}

void TestSpeechEndToEnd::initTestCase()
{
    recordings_ = speechRecordings();
    // Both the recordings and the installed model come from system packages, so a machine without
    // them skips the tests instead of failing them.
    if (recordings_.empty() || !QFileInfo::exists(platform::linux_::PocketSphinxSpeechPackage::defaultInstalledModel())) {
        QSKIP("pocketsphinx-en-us and pocketsphinx-testdata are needed");
    }
    QVERIFY(folder_.isValid());
    const QString base = folder_.filePath(QStringLiteral("huggingface"));
    transcriber_ = std::make_unique<WhisperTranscriber>(package_, clock_, base);

    // The callbacks may run on another thread, hence the lock. They refer to these locals, which
    // stay alive because finish waits for the load; the checks after it read them without locking.
    std::mutex mutex;
    QStringList phases;
    std::vector<double> fractions;
    const auto loaded = finish(transcriber_->load(
        model,
        [&](double fraction) {
            const std::lock_guard lock(mutex);
            fractions.push_back(fraction);
        },
        [&](ModelLoadPhase phase) {
            const std::lock_guard lock(mutex);
            phases << (phase == ModelLoadPhase::downloading ? "downloading" : "loading");
        }));
    QVERIFY2(loaded->succeeded(), qPrintable(loaded->errorText()));

    QCOMPARE(phases, (QStringList{"downloading", "downloading", "loading"}));
    QVERIFY(!fractions.empty());
    // Fractions may repeat but never fall, and the last one must be exactly 1.
    QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
    QCOMPARE(fractions.back(), 1.0);
    QCOMPARE(transcriber_->loadedModel(), std::optional<QString>(model));
    QVERIFY(WhisperTranscriber::findLocalModelFolder(base, model, &package_).has_value());
}

void TestSpeechEndToEnd::damagedVariantIsDownloadedAgainByTheNextLoad_data()
{
    // The flag sameSize decides how the file is damaged, whether the scan still accepts the folder
    // and whether the log must mention the damage. The third column holds the phases the load
    // should then report.
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("sameSize");
    QTest::addColumn<QStringList>("phases");
    // A changed size shows in the scan, so the load downloads at once; a change of content alone
    // shows only when the load checks the files, which then downloads.
    QTest::newRow("truncated mdef") << QStringLiteral("AudioEncoder.mlmodelc/mdef") << false
                                    << QStringList{"downloading", "downloading", "loading"};
    QTest::newRow("overwritten sendump") << QStringLiteral("AudioEncoder.mlmodelc/sendump") << true
                                    << QStringList{"loading", "loading", "downloading", "loading"};
    QTest::newRow("empty dictionary") << QStringLiteral("TextDecoder.mlmodelc/cmudict-en-us.dict") << false
                                      << QStringList{"downloading", "downloading", "loading"};
}

// Damages one file of the installed variant, loads again and expects the same folder with the file
// back at its old size. Rows run one after another on the same folder, so each leaves a working
// model for the next.
void TestSpeechEndToEnd::damagedVariantIsDownloadedAgainByTheNextLoad()
{
    QFETCH(QString, file);
    QFETCH(bool, sameSize);
    QFETCH(QStringList, phases);
    const QString base = folder_.filePath(QStringLiteral("huggingface"));
    const std::optional<QString> folder = WhisperTranscriber::findLocalModelFolder(base, model, &package_);
    QVERIFY(folder);
    QFile damaged(*folder + '/' + file);
    // Taken before the damage, because it is both the length to overwrite and the size the
    // repaired file must have again.
    const qint64 size = damaged.size();
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    if (sameSize) {
        // ReadWrite does not truncate and writing starts at the beginning, so exactly size bytes
        // are replaced and the length stays as it was.
        QCOMPARE(damaged.write(QByteArray(size, '\x5a')), size);
    } else {
        // The dictionary is emptied and the other file cut to a third, so both end up with a
        // different size.
        QVERIFY(damaged.resize(file.endsWith(".dict") ? 0 : size / 3));
    }
    // Closing flushes the change, so the scan and the load below see the damaged file.
    damaged.close();
    QCOMPARE(WhisperTranscriber::findLocalModelFolder(base, model, &package_).has_value(), sameSize);

    ScopedLogCapture log;
    QStringList seen;
    std::mutex mutex;
    const auto loaded = finish(transcriber_->load(model, {}, [&](ModelLoadPhase phase) {
        const std::lock_guard lock(mutex);
        seen << (phase == ModelLoadPhase::downloading ? "downloading" : "loading");
    }));
    QVERIFY2(loaded->succeeded(), qPrintable(loaded->errorText()));
    QCOMPARE(seen, phases);
    QCOMPARE(damaged.size(), size);
    QCOMPARE(WhisperTranscriber::findLocalModelFolder(base, model, &package_), folder);
    // Sizes alone would not show that the contents are right, so the reloaded model has to
    // transcribe something.
    QVERIFY(!transcribe(loadRecordingSamples(recordings_.front())).isEmpty());
    // Only damage the scan misses gets this message; a changed size leads straight to a download.
    QCOMPARE(log->contains(QStringLiteral("is damaged, downloading it again")), sameSize);
}

// Scores every recording twice, with the transcriber and with the bare decoder on the same
// samples, and adds up the wrong words over all of them.
void TestSpeechEndToEnd::transcribesEachRecordingAsWellAsTheBareDecoder()
{
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    BarePocketSphinx bare;
    QVERIFY(bare.isValid());

    int words = 0;
    int ours = 0;
    int plain = 0;
    for (const SpeechRecording& recording : recordings_) {
        // The WAV files come the way a chosen file does; the raw file has no container to decode.
        std::vector<float> samples = recording.path.endsWith(QStringLiteral(".wav"))
            ? decoder.decodeAudioFile(recording.path)
            : loadRecordingSamples(recording);
        QVERIFY(!samples.empty());
        const QStringList reference = normalizedWords(recording.reference);
        // The bare decoder must come first, since the samples are moved away by the next call.
        const int bareEdits = wordEdits(reference, normalizedWords(bare.decode(samples)));
        const QString text = transcribe(std::move(samples));
        // Dictated text reads as a sentence, as a transcript does everywhere after this.
        QVERIFY2(!text.isEmpty() && text.front().isUpper() && text.endsWith(u'.'), qPrintable(text));
        const int edits = wordEdits(reference, normalizedWords(text));
        qInfo("%s: %d of %lld words wrong (bare decoder %d)", qPrintable(recording.name), edits,
              static_cast<long long>(reference.size()), bareEdits);
        words += reference.size();
        ours += edits;
        plain += bareEdits;
    }
    qInfo("word error rate %.3f, bare decoder %.3f", double(ours) / words, double(plain) / words);
    // Only the totals are compared, so one recording may do worse than the bare decoder if others
    // make up for it.
    QVERIFY(ours <= plain);
    // At most one word in four may be wrong: 10 edits in 40 words still pass, 11 do not.
    QVERIFY2(double(ours) / words <= 0.25, qPrintable(QString::number(double(ours) / words)));
}

// Joins the recordings into one take that needs two chunks, then checks that the cut costs no more
// words than decoding the whole take at once, and that no single sentence suffers for it.
void TestSpeechEndToEnd::longTakeIsCutWithoutLosingASentence()
{
    std::vector<float> take = joinedRecordings(recordings_, 0.5);
    // That is 432000 samples, or 27 seconds at 16 kHz. It guards the premise of the test, as a
    // take that fits into one chunk would never be cut.
    QVERIFY(take.size() > 27 * 16000);
    std::vector<QStringList> sentences;
    QStringList reference;
    for (const SpeechRecording& recording : recordings_) {
        sentences.push_back(normalizedWords(recording.reference));
        reference << sentences.back();
    }
    BarePocketSphinx bare;
    QVERIFY(bare.isValid());
    // Decoded before the take is moved into transcribe below.
    const int bareEdits = wordEdits(reference, normalizedWords(bare.decode(take)));

    ScopedLogCapture log;
    const QString text = transcribe(std::move(take));
    QVERIFY(log->contains(QStringLiteral("standard chunk 2/2")));
    QVERIFY(log->contains(QStringLiteral("take transcribed chunks=2")));
    QVERIFY(!text.isEmpty());
    // The first three words of the transcript must not turn up in the log, so that dictated text
    // stays out of it.
    QVERIFY(!log->mentions(text.section(QLatin1Char(' '), 0, 2)));

    const QStringList words = normalizedWords(text);
    const int edits = wordEdits(reference, words);
    qInfo("long take: %d of %lld words wrong, bare decoder on the whole take %d", edits,
          static_cast<long long>(reference.size()), bareEdits);
    QVERIFY(edits <= bareEdits);
    // A sentence lost at a cut, or cut in half, leaves most of its words unfound.
    const std::vector<int> found = wordsFoundPerSentence(sentences, words);
    for (std::size_t s = 0; s < sentences.size(); ++s) {
        // At least half of each sentence has to be found: 4 words of 8, and also 4 of 7, since 2 *
        // 3 is less than 7.
        QVERIFY2(2 * found[s] >= sentences[s].size(), qPrintable(sentences[s].join(' ')));
    }
}

// A custom word that sounds like the whole sentence swallows it: one word for three seconds of
// speech, so the window is decoded again without the vocabulary and the sentence is kept.
void TestSpeechEndToEnd::aWindowTheVocabularyDerailsIsDecodedAgainWithout()
{
    // The test depends on this one sentence, because the custom word below is made from it.
    const auto reading = std::find_if(recordings_.begin(), recordings_.end(), [](const SpeechRecording& recording) {
        return recording.reference == QStringLiteral("he might even have been made amiable himself");
    });
    QVERIFY(reading != recordings_.end());
    // Words that can be given no tokens make no prompt, so nothing is ever decoded twice.
    QVERIFY(!transcriber_->promptTokens({QStringLiteral("Москва"), QStringLiteral("東京")}));
    const std::vector<float> samples = loadRecordingSamples(*reading);
    const QString plain = transcribe(samples);
    // The baseline without vocabulary; the same count of 8 must appear in the log line at the end.
    QCOMPARE(normalizedWords(plain).size(), 8);

    // The window's first decoding, with the word, as the transcriber's own operation makes it.
    const QStringList swallowing{QStringLiteral("He-might-even-have-been-made-amiable-himself")};
    // Repeats the prompted pass by hand to prove that the word really swallows the sentence.
    // Without this, the comparison at the end would also pass if the vocabulary had no effect and
    // nothing was decoded again.
    WhisperTranscriber::WindowDecoding decoding;
    decoding.pipeline = transcriber_->pipeline();
    decoding.promptTokens = transcriber_->promptTokens(swallowing);
    QVERIFY(decoding.promptTokens);
    decoding.prompted = WhisperTranscriber::decodingOptions(model, decoding.promptTokens);
    decoding.plain = WhisperTranscriber::decodingOptions(model, std::nullopt);
    const QString derailed = decoding.pipeline->transcribe(samples, decoding.prompted).front().text;
    QCOMPARE(derailed, QStringLiteral("He-might-even-have-been-made-amiable-himself."));

    ScopedLogCapture log;
    // With the vocabulary given, the text must equal the baseline exactly. The log line then
    // proves that it came from a second decoding and not from a first one that happened to go
    // well.
    QCOMPARE(transcribe(samples, swallowing), plain);
    QVERIFY2(log->contains(QStringLiteral("looked like prompt junk; decoded again without vocabulary, words=8")),
             qPrintable(log->lines().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestSpeechEndToEnd)
#include "test_speech_end_to_end.moc"
