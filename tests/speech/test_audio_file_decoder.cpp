/*
 * Checks how media files become speech samples through the decoder's two entry points, the
 * audio-file way and the asset way. A scripted reader first plays out chosen failures, so the
 * error text of each way can be pinned without real media; the FFmpeg reader then handles real
 * files, which are generated once into a temporary folder before the tests run. Most results pass
 * through a helper that turns a thrown KibError into a value, so success and failure compare
 * alike. The samples of one speech recording are the shared yardstick. Without the recordings or
 * the ffmpeg program the whole run is skipped, scripted cases included.
 */
#include "core/KibError.h"
#include "platform/linux/ffmpeg/FfmpegAudioFileReader.h"
#include "speech/AudioFileDecoder.h"

#include "ScriptedAudioFileReader.h"
#include "SpeechRecordings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>
#include <functional>

// Lets a Script be a column of a QTest data table. The macro has to stand at global scope, before
// the first use of the type as a column.
Q_DECLARE_METATYPE(ScriptedAudioFileReader::Script)

namespace {

// The audio-file way opens a file as audioOnly and refuses one with a video track; the asset way
// opens it as anyMedia and takes the sound out of a movie.
enum class Way { audioFile, asset };

// The outcome of one way: the samples, or the error it threw.
struct Decoded {
    std::vector<float> samples;
    std::optional<KibError> error;
};

// Only KibError becomes a value here. Another exception type passes through and fails the test,
// since the decoder is expected to report its failures as KibError.
Decoded decode(const AudioFileDecoder& decoder, Way way, const QString& path)
{
    try {
        return {way == Way::audioFile ? decoder.decodeAudioFile(path) : decoder.decodeAssetAudio(path), {}};
    } catch (const KibError& error) {
        return {{}, error};
    }
}

// What the file command does: the audio-file way first, the asset way when that fails or
// yields nothing.
std::vector<float> decodeLikeTheController(const AudioFileDecoder& decoder, const QString& path)
{
    Decoded first = decode(decoder, Way::audioFile, path);
    if (!first.error && !first.samples.empty()) {
        return first.samples;
    }
    // This second attempt is not caught: the first error is dropped, and a KibError thrown here
    // leaves the helper and fails the calling test.
    return decoder.decodeAssetAudio(path);
}

// The placeholder lets a success stand in the same text column as the error messages, and makes an
// unexpected success readable in a failed comparison.
QString errorText(const std::optional<KibError>& error)
{
    return error ? error->errorDescription() : QStringLiteral("(no error)");
}

// Starts from a script that succeeds with 160 samples in two pieces, then applies the change last
// so that it can override anything, even clear the pieces. Both 0.25 and -0.5 are exact in binary,
// so results can be compared with ==.
ScriptedAudioFileReader::Script scriptWith(const std::function<void(ScriptedAudioFileReader::Script&)>& change)
{
    ScriptedAudioFileReader::Script script;
    script.pieces = {std::vector<float>(100, 0.25f), std::vector<float>(60, -0.5f)};
    change(script);
    return script;
}

}  // namespace

class TestAudioFileDecoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void mapsFailuresOfEachWay_data();
    void mapsFailuresOfEachWay();

    void decodesLosslessSpeechExactly();
    void decodesEachFormatToTheSameLength_data();
    void decodesEachFormatToTheSameLength();
    void refusesBadInput_data();
    void refusesBadInput();
    void decodesTheReadablePartOfATruncatedFile();
    void readsTheFirstAudioTrack();
    void readsWhatAFileHoldsWhateverItsHeaderClaims();
    void downMixStaysWithinFullScale();

private:
    // Only builds the path and does not check that the file exists; the missing-file case relies
    // on that.
    QString fixture(const QString& name) const { return dir_.filePath(name); }
    void makeWithFfmpeg(const QString& name, const QStringList& arguments);
    void writeFile(const QString& name, const QByteArray& bytes);

    // Owns the generated files and removes them when the test object is destroyed. The recording
    // in speech_ lies outside this folder and is only read.
    QTemporaryDir dir_;
    QString speech_;
    std::vector<float> speechSamples_;
};

// The output name goes last because ffmpeg applies options to the file that follows them. A failed
// check returns from this helper only, so initTestCase() goes on to the next fixture, but it still
// counts as failed and no test function runs.
void TestAudioFileDecoder::makeWithFfmpeg(const QString& name, const QStringList& arguments)
{
    QProcess ffmpeg;
    // Merging the channels puts ffmpeg's error output into readAll(), so the failure message below
    // can show it.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                             QStringLiteral("error"), QStringLiteral("-y")}
                     + arguments + QStringList{fixture(name)});
    QVERIFY2(ffmpeg.waitForFinished(60000), qPrintable(name));
    QVERIFY2(ffmpeg.exitCode() == 0, qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(ffmpeg.readAll())));
}

void TestAudioFileDecoder::writeFile(const QString& name, const QByteArray& bytes)
{
    QFile file(fixture(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void TestAudioFileDecoder::initTestCase()
{
    QVERIFY(dir_.isValid());
    if (speechRecordingsFolder().isEmpty() || QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
        QSKIP("pocketsphinx-testdata and ffmpeg are needed for the fixtures");
    }
    const std::vector<SpeechRecording> recordings = speechRecordings();
    // The second recording is the one used, so at least two must be there before it is indexed.
    QVERIFY(recordings.size() >= 2);
    speech_ = recordings[1].path;
    speechSamples_ = loadRecordingSamples(recordings[1]);
    QVERIFY(!speechSamples_.empty());

    const QStringList in{QStringLiteral("-i"), speech_};
    // The same speech on both channels, as a voice memo saved in stereo holds it.
    makeWithFfmpeg(QStringLiteral("stereo44.wav"), in + QStringList{"-ar", "44100", "-af", "pan=stereo|c0=c0|c1=c0"});
    makeWithFfmpeg(QStringLiteral("loud-stereo.wav"),
                   QStringList{"-f", "lavfi", "-i", "aevalsrc=0.9*sin(2*PI*440*t)|0.9*sin(2*PI*440*t):s=44100:d=1"});
    // The speech in the first audio track, a richer silent track after it; neither is the
    // default, so only the order tells them apart.
    makeWithFfmpeg(QStringLiteral("two-tracks.mka"),
                   in + QStringList{"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-map", "0:a", "-map", "1:a",
                                    "-c:a", "pcm_s16le", "-shortest", "-disposition:a:0", "0"});
    makeWithFfmpeg(QStringLiteral("speech.flac"), in + QStringList{"-c:a", "flac"});
    makeWithFfmpeg(QStringLiteral("speech.mp3"), in + QStringList{"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "96k"});
    makeWithFfmpeg(QStringLiteral("speech.ogg"), in + QStringList{"-ar", "48000", "-c:a", "libvorbis"});
    makeWithFfmpeg(QStringLiteral("speech.opus"), in + QStringList{"-c:a", "libopus"});
    // This generated picture never ends by itself, so each command that uses it needs a limit: the
    // movie stops with the speech through -shortest, the silent one after two seconds through -t.
    const QStringList blackVideo{"-f", "lavfi", "-i", "color=c=black:s=64x64:r=5"};
    makeWithFfmpeg(QStringLiteral("movie.mp4"),
                   blackVideo + in + QStringList{"-shortest", "-c:v", "libx264", "-c:a", "aac", "-ar", "44100"});
    makeWithFfmpeg(QStringLiteral("silent-movie.mp4"), blackVideo + QStringList{"-t", "2", "-c:v", "libx264"});
    makeWithFfmpeg(QStringLiteral("picture.png"), QStringList{"-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1"});
    // Needs picture.png from the line before. The attached_pic mark is what makes the image cover
    // art instead of an ordinary video track.
    makeWithFfmpeg(QStringLiteral("covered.mp3"),
                   in + QStringList{"-i", fixture(QStringLiteral("picture.png")), "-map", "0:a", "-map", "1:v", "-c:a",
                                    "libmp3lame", "-c:v", "copy", "-disposition:v", "attached_pic"});
    makeWithFfmpeg(QStringLiteral("speech.m4a"), in + QStringList{"-c:a", "aac"});

    QFile wav(speech_);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    const QByteArray wavBytes = wav.readAll();
    writeFile(QStringLiteral("empty.wav"), {});
    // 44 bytes are the usual WAV header: 12 for RIFF, 24 for the format chunk and 8 for the head
    // of the data chunk, with no sample after them.
    writeFile(QStringLiteral("header-only.wav"), wavBytes.left(44));
    writeFile(QStringLiteral("notes.txt"), "Shopping list:\nbread\nmilk\n");
    QFile mp4(fixture(QStringLiteral("movie.mp4")));
    QVERIFY(mp4.open(QIODevice::ReadOnly));
    // ffmpeg writes an MP4's index at the end unless told otherwise, so the first 4000 bytes lack
    // the tables needed to find the sound.
    writeFile(QStringLiteral("truncated.mp4"), mp4.readAll().left(4000));
    QFile mp3(fixture(QStringLiteral("speech.mp3")));
    QVERIFY(mp3.open(QIODevice::ReadOnly));
    const QByteArray mp3Bytes = mp3.readAll();
    // MP3 has no such index: it is a run of small frames, so the first half of the bytes still
    // decodes to about the first half of the speech.
    writeFile(QStringLiteral("truncated.mp3"), mp3Bytes.left(mp3Bytes.size() / 2));
    // Files that only point at other media: reading them would mean following the reference.
    writeFile(QStringLiteral("playlist.m3u8"),
              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n" + speech_.toUtf8() + "\n#EXT-X-ENDLIST\n");
    writeFile(QStringLiteral("remote.m3u8"),
              "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/a.ts\n#EXT-X-ENDLIST\n");
    writeFile(QStringLiteral("joined.ffconcat"), "ffconcat version 1.0\nfile '" + speech_.toUtf8() + "'\n");
    // Not files a user can mean; opening them must neither hang nor read forever.
    QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("folder")));
    // Opening a named pipe for reading normally blocks until a writer appears, and none ever does
    // here. A reader that just opened the path would hang the test.
    QVERIFY(::mkfifo(QFile::encodeName(fixture(QStringLiteral("pipe.wav"))).constData(), 0600) == 0);
    // The link has an ordinary file name, but its target delivers zeros without end, so neither
    // the extension nor waiting for the end of the file can be relied on.
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), fixture(QStringLiteral("zero.wav"))));
}

void TestAudioFileDecoder::mapsFailuresOfEachWay_data()
{
    using Script = ScriptedAudioFileReader::Script;
    QTest::addColumn<int>("way");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("expected");

    const int file = static_cast<int>(Way::audioFile);
    const int asset = static_cast<int>(Way::asset);
    // The expected texts come from KibError itself, so these tables pin which error and detail is
    // reported and not the wording KibError adds.
    const QString noSpeech = KibError::emptyTranscript().errorDescription();
    const auto capture = [](const char* text) {
        return KibError::captureFailed(QString::fromUtf8(text)).errorDescription();
    };
    const QString success = QStringLiteral("(no error)");

    const Script openFails = scriptWith([](Script& s) { s.openError = QStringLiteral("Library says no."); });
    QTest::newRow("file: open error passed on") << file << openFails << capture("Library says no.");
    QTest::newRow("asset: open error passed on") << asset << openFails << capture("Library says no.");

    const Script noTrack = scriptWith([](Script& s) { s.hasAudioTrack = false; });
    // The same missing track is reported differently: the audio-file way treats it as no speech,
    // the asset way names the missing track.
    QTest::newRow("file: no audio track") << file << noTrack << noSpeech;
    QTest::newRow("asset: no audio track") << asset << noTrack << capture("That file has no audio track.");

    QTest::newRow("file: sample rate 0") << file << scriptWith([](Script& s) { s.trackFormat.sampleRate = 0; })
                                         << noSpeech;
    QTest::newRow("file: zero frames") << file << scriptWith([](Script& s) { s.trackFormat.frameCount = 0; })
                                       << noSpeech;
    // An absent frame count means the length is unknown, which is not the same as the zero above:
    // the file must still be read, and all 160 samples must come out.
    QTest::newRow("file: unknown length still read")
        << file << scriptWith([](Script& s) { s.trackFormat.frameCount.reset(); }) << success;

    const Script noConverter = scriptWith([](Script& s) { s.conversionStarts = false; });
    QTest::newRow("file: no converter") << file << noConverter << capture("Could not convert that file.");
    QTest::newRow("asset: no converter") << asset << noConverter << capture("Could not read audio from that file.");

    // The conversion starts here but delivers the wrong format. Samples in another layout would be
    // taken for mono floats, so both ways must check what they really get.
    const Script stereoOut = scriptWith([](Script& s) { s.convertedFormat.channels = 2; });
    QTest::newRow("file: converter gives two channels") << file << stereoOut << capture("Could not convert that file.");
    QTest::newRow("asset: converter gives two channels")
        << asset << stereoOut << capture("Could not convert that file to 16 kHz mono.");
    QTest::newRow("asset: converter gives integers")
        << asset << scriptWith([](Script& s) { s.convertedFormat.isFloat = false; })
        << capture("Could not convert that file to 16 kHz mono.");
    QTest::newRow("asset: converter 2 Hz off")
        << asset << scriptWith([](Script& s) { s.convertedFormat.sampleRate = 16002; })
        << capture("Could not convert that file to 16 kHz mono.");
    // The rate is compared with a tolerance: 16002 is refused above, while 16000.5 is half a hertz
    // off and passes. An exact comparison would break this row.
    QTest::newRow("asset: converter within 1 Hz")
        << asset << scriptWith([](Script& s) { s.convertedFormat.sampleRate = 16000.5; }) << success;

    const Script readFails = scriptWith([](Script& s) { s.readError = QStringLiteral("Disk went away."); });
    QTest::newRow("file: read error passed on") << file << readFails << capture("Disk went away.");
    QTest::newRow("asset: read error passed on") << asset << readFails << capture("Disk went away.");

    const Script nothingDecoded = scriptWith([](Script& s) { s.pieces.clear(); });
    QTest::newRow("file: nothing decoded") << file << nothingDecoded << noSpeech;
    QTest::newRow("asset: nothing decoded") << asset << nothingDecoded << noSpeech;

    // A container may claim any length; the decoder must not try to hold that much up front.
    const Script absurdLength = scriptWith([](Script& s) { s.trackFormat.frameCount = std::int64_t{1} << 50; });
    // 2^50 mono floats would take 4 PiB, so reserving memory straight from the claim would fail.
    // The 160 samples the script really holds must still arrive.
    QTest::newRow("file: absurd claimed length") << file << absurdLength << success;
    QTest::newRow("asset: absurd claimed length") << asset << absurdLength << success;
}

void TestAudioFileDecoder::mapsFailuresOfEachWay()
{
    QFETCH(int, way);
    QFETCH(ScriptedAudioFileReader::Script, script);
    QFETCH(QString, expected);

    ScriptedAudioFileReader reader;
    reader.script = script;
    const AudioFileDecoder decoder(reader);
    const Decoded result = decode(decoder, static_cast<Way>(way), QStringLiteral("/music/take.m4a"));

    QCOMPARE(errorText(result.error), expected);
    // Exactly one open is expected, on failure as well: a decoder call does not retry or fall back
    // to the other kind by itself. The fallback belongs to the caller, as in
    // decodeLikeTheController().
    QCOMPARE(reader.opened().size(), 1);
    QCOMPARE(reader.opened().front().second, static_cast<Way>(way) == Way::audioFile
                                                 ? platform::AudioFileKind::audioOnly
                                                 : platform::AudioFileKind::anyMedia);
    if (!result.error) {
        // The pieces must arrive complete and in order, 100 samples and then 60, with no change to
        // their values.
        std::vector<float> expectedSamples(100, 0.25f);
        expectedSamples.insert(expectedSamples.end(), 60, -0.5f);
        QVERIFY(result.samples == expectedSamples);
    }
}

void TestAudioFileDecoder::decodesLosslessSpeechExactly()
{
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    const Decoded result = decode(decoder, Way::audioFile, speech_);
    QVERIFY2(!result.error, qPrintable(errorText(result.error)));
    // Exact equality, not closeness: a gain, filter or resampling step that alters the samples of
    // a lossless file would break this.
    QVERIFY(result.samples == speechSamples_);
}

void TestAudioFileDecoder::decodesEachFormatToTheSameLength_data()
{
    QTest::addColumn<QString>("file");
    // False means the first way has to fail, so the samples can only come from the fallback to the
    // asset way.
    QTest::addColumn<bool>("audioFileWayReadsIt");

    QTest::newRow("WAV 44.1 kHz stereo") << QStringLiteral("stereo44.wav") << true;
    QTest::newRow("FLAC") << QStringLiteral("speech.flac") << true;
    QTest::newRow("MP3 44.1 kHz") << QStringLiteral("speech.mp3") << true;
    QTest::newRow("Ogg Vorbis 48 kHz") << QStringLiteral("speech.ogg") << true;
    QTest::newRow("Ogg Opus") << QStringLiteral("speech.opus") << true;
    // Cover art is a picture, not a video track.
    QTest::newRow("MP3 with cover art") << QStringLiteral("covered.mp3") << true;
    QTest::newRow("AAC in MP4 without video") << QStringLiteral("speech.m4a") << true;
    QTest::newRow("MP4 with H.264 video and AAC") << QStringLiteral("movie.mp4") << false;
}

void TestAudioFileDecoder::decodesEachFormatToTheSameLength()
{
    QFETCH(QString, file);
    QFETCH(bool, audioFileWayReadsIt);

    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    const Decoded first = decode(decoder, Way::audioFile, fixture(file));
    // Checked separately because decodeLikeTheController() hides which way delivered the samples.
    QCOMPARE(!first.error, audioFileWayReadsIt);

    const std::vector<float> samples = decodeLikeTheController(decoder, fixture(file));
    const double expected = static_cast<double>(speechSamples_.size());
    const double ratio = static_cast<double>(samples.size()) / expected;
    // Lossy codecs work in fixed blocks and may add or lose a little at the ends, so 2% is
    // allowed: for 50,000 samples that is 1000, or 62.5 ms at 16 kHz.
    QVERIFY2(std::abs(ratio - 1.0) <= 0.02, qPrintable(QStringLiteral("%1 samples, the WAV has %2")
                                                           .arg(samples.size())
                                                           .arg(speechSamples_.size())));

    // The speech itself survives: about the loudness of the original, no clipping from the
    // down-mix.
    double sum = 0.0;
    double original = 0.0;
    float peak = 0.0f;
    for (float value : samples) {
        sum += double(value) * value;
        peak = std::max(peak, std::abs(value));
    }
    for (float value : speechSamples_) {
        original += double(value) * value;
    }
    // Compares root mean squares, each over its own sample count because the lengths may differ
    // slightly. The limits 0.8 and 1.25 are reciprocals, so the same change up or down is allowed,
    // about 2 dB.
    const double loudness = std::sqrt(sum / samples.size()) / std::sqrt(original / speechSamples_.size());
    QVERIFY2(loudness > 0.8 && loudness < 1.25, qPrintable(QString::number(loudness)));
    QVERIFY(peak <= 1.0f);
}

// Each file has one expected text per way. They differ only for the video without audio, where the
// first way objects to the kind of file and the second to the missing track.
void TestAudioFileDecoder::refusesBadInput_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("audioFileError");
    QTest::addColumn<QString>("assetError");

    const QString noSpeech = KibError::emptyTranscript().errorDescription();
    const auto capture = [](const char* text) {
        return KibError::captureFailed(QString::fromUtf8(text)).errorDescription();
    };
    const QString unsupported = capture("This media format is not supported.");

    // A recording with nothing in it counts as no speech and not as a bad format, unlike the text
    // file below, which is no media at all.
    QTest::newRow("empty file") << QStringLiteral("empty.wav") << noSpeech << noSpeech;
    QTest::newRow("WAV header without data") << QStringLiteral("header-only.wav") << noSpeech << noSpeech;
    QTest::newRow("text file") << QStringLiteral("notes.txt") << unsupported << unsupported;
    QTest::newRow("picture") << QStringLiteral("picture.png") << unsupported << unsupported;
    QTest::newRow("video without audio") << QStringLiteral("silent-movie.mp4")
                                         << capture("That file is not an audio file.")
                                         << capture("That file has no audio track.");
    QTest::newRow("movie cut before its index") << QStringLiteral("truncated.mp4") << unsupported << unsupported;
    // The playlist points at the readable speech recording, so a reader that followed the
    // reference would succeed and fail this row. The concatenation script below works the same
    // way.
    QTest::newRow("playlist of a local file") << QStringLiteral("playlist.m3u8") << unsupported << unsupported;
    QTest::newRow("playlist of an address") << QStringLiteral("remote.m3u8") << unsupported << unsupported;
    QTest::newRow("concatenation script") << QStringLiteral("joined.ffconcat") << unsupported << unsupported;
    QTest::newRow("directory") << QStringLiteral("folder") << unsupported << unsupported;
    QTest::newRow("named pipe") << QStringLiteral("pipe.wav") << unsupported << unsupported;
    QTest::newRow("link to an endless device") << QStringLiteral("zero.wav") << unsupported << unsupported;
    QTest::newRow("missing file") << QStringLiteral("gone.wav") << capture("That file could not be found.")
                                  << capture("That file could not be found.");
}

void TestAudioFileDecoder::refusesBadInput()
{
    QFETCH(QString, file);
    QFETCH(QString, audioFileError);
    QFETCH(QString, assetError);

    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    // A decode that unexpectedly succeeds yields "(no error)", which matches none of the expected
    // texts.
    QCOMPARE(errorText(decode(decoder, Way::audioFile, fixture(file)).error), audioFileError);
    QCOMPARE(errorText(decode(decoder, Way::asset, fixture(file)).error), assetError);
}

void TestAudioFileDecoder::decodesTheReadablePartOfATruncatedFile()
{
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    const std::vector<float> samples = decodeLikeTheController(decoder, fixture(QStringLiteral("truncated.mp3")));
    const double ratio = static_cast<double>(samples.size()) / static_cast<double>(speechSamples_.size());
    // The MP3 was made at a constant 96 kbit/s, so half the bytes are about half the playing time.
    // The margin covers the frame cut in two and the encoder's padding.
    QVERIFY2(ratio > 0.4 && ratio < 0.6, qPrintable(QString::number(ratio)));
}

void TestAudioFileDecoder::readsTheFirstAudioTrack()
{
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    for (const Way way : {Way::audioFile, Way::asset}) {
        const Decoded result = decode(decoder, way, fixture(QStringLiteral("two-tracks.mka")));
        QVERIFY2(!result.error, qPrintable(errorText(result.error)));
        // The second track is pure silence, so picking it would give zeros. The speech track is
        // stored as 16-bit PCM, which keeps its samples exact.
        QVERIFY(result.samples == speechSamples_);
    }
}

// A recorder that was cut off leaves a header claiming about a day of sound in front of the
// second it wrote.
void TestAudioFileDecoder::readsWhatAFileHoldsWhateverItsHeaderClaims()
{
    QFile wav(speech_);
    QVERIFY(wav.open(QIODevice::ReadOnly));
    QByteArray bytes = wav.readAll();
    // The size of a chunk follows its four-letter tag, so the claimed length of the sound is at
    // dataAt + 4. The size of the whole file is at offset 4, right after "RIFF".
    const qsizetype dataAt = bytes.indexOf("data");
    QVERIFY(dataAt > 0);
    // Little-endian for 4,294,967,280 bytes, over two billion samples at two bytes each. Both size
    // fields get it, so the header agrees with itself and only the real end of the file
    // contradicts it.
    const QByteArray claimed("\xf0\xff\xff\xff", 4);
    bytes.replace(4, 4, claimed);
    bytes.replace(dataAt + 4, 4, claimed);
    writeFile(QStringLiteral("claims-a-day.wav"), bytes);

    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    for (const Way way : {Way::audioFile, Way::asset}) {
        const Decoded result = decode(decoder, way, fixture(QStringLiteral("claims-a-day.wav")));
        QVERIFY2(!result.error, qPrintable(errorText(result.error)));
        QVERIFY(result.samples == speechSamples_);
        // Equal samples would not reveal a huge reservation, so the capacity is checked too.
        // Twelve million floats are 48 MB, or 12.5 minutes at 16 kHz, far below the claim.
        QVERIFY(result.samples.capacity() < 12'000'000);
    }
}

// Both channels equal at 0.9 make a mono signal at 0.9: mixing must not add them up.
void TestAudioFileDecoder::downMixStaysWithinFullScale()
{
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    const Decoded result = decode(decoder, Way::audioFile, fixture(QStringLiteral("loud-stereo.wav")));
    QVERIFY2(!result.error, qPrintable(errorText(result.error)));
    float peak = 0.0f;
    for (float value : result.samples) {
        peak = std::max(peak, std::abs(value));
    }
    // Averaging gives (0.9 + 0.9) / 2 = 0.9, while adding would give 1.8, or 1.0 once clipped. The
    // lower limit catches a mix that keeps only half of one channel, 0.45; the small room above
    // 0.9 is for ripple from resampling.
    QVERIFY2(peak > 0.85f && peak <= 0.91f, qPrintable(QString::number(peak)));
}

QTEST_GUILESS_MAIN(TestAudioFileDecoder)
#include "test_audio_file_decoder.moc"
