// Decoding a 10-minute file to 16 kHz mono, per container: how many times faster than real
// time, and how far the peak memory grows beyond the decoded samples themselves.

#include "platform/linux/ffmpeg/FfmpegAudioFileReader.h"
#include "speech/AudioFileDecoder.h"

#include "ProcessMemory.h"
#include "SpeechRecordings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Both the length the test files are cut to and the audio time behind x_realtime, so the two stay
// in step when it changes.
constexpr double fileSeconds = 600.0;

// Made on first use and shared by all the benchmarks; a normal exit removes it with the files in
// it.
QTemporaryDir& folder()
{
    static QTemporaryDir shared;
    return shared;
}

// Ten minutes of the recordings, looped, in the given container; made once per file name.
QString tenMinuteFile(const QString& name, const QStringList& encoding)
{
    const QString path = folder().filePath(name);
    // Only the name is compared, not the encoding: two benchmarks with different encodings need
    // different file names, or the second decodes the first one's file.
    if (QFile::exists(path)) {
        return path;
    }
    const std::vector<SpeechRecording> recordings = speechRecordings();
    QStringList arguments{"-nostdin", "-loglevel", "error", "-y"};
    // The picture is an endless black video and goes in as the first input, ahead of the sound.
    if (name.endsWith(QStringLiteral(".mp4"))) {
        arguments << QStringList{"-f", "lavfi", "-i", "color=c=black:s=64x64:r=5"};
    }
    // The recording loops without end, so -t, standing after the inputs as an output option, is
    // what stops ffmpeg.
    arguments << QStringList{"-stream_loop", "-1", "-i", recordings.at(1).path, "-t", QString::number(fileSeconds)}
              << encoding << path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    // Also false when ffmpeg cannot be started or runs over ten minutes.
    if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(name));
        std::abort();
    }
    return path;
}

void decodeTenMinuteFile(benchmark::State& state, const QString& name, const QStringList& encoding, bool asset)
{
    const QString path = tenMinuteFile(name, encoding);
    platform::linux_::FfmpegAudioFileReader reader;
    const AudioFileDecoder decoder(reader);
    std::size_t samples = 0;
    double growth = 0.0;
    for (auto _ : state) {
        // The peak is reset before each decode, so that neither making the file nor an earlier
        // pass counts towards the growth.
        resetPeakResidentMemory();
        const double before = residentMebibytes();
        const std::vector<float> decoded = asset ? decoder.decodeAssetAudio(path) : decoder.decodeAudioFile(path);
        growth = peakResidentMebibytes() - before;
        samples = decoded.size();
        benchmark::DoNotOptimize(decoded.data());
    }
    // Ten minutes at 16,000 samples a second are 9,600,000 floats, about 36.6 MiB; the growth
    // includes them, so they are subtracted below.
    const double output = double(samples) * sizeof(float) / (1024.0 * 1024.0);
    state.counters["decoded_seconds"] = double(samples) / 16000.0;
    state.counters["output_MiB"] = output;
    state.counters["growth_beyond_output_MiB"] = growth - output;
    // A rate: audio seconds over all passes divided by the measured time, so 10 passes in 2 s give
    // 3000.
    state.counters["x_realtime"] =
        benchmark::Counter(fileSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(decodeTenMinuteFile, wav_44k_stereo, QStringLiteral("ten.wav"),
                  QStringList{"-ar", "44100", "-ac", "2"}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTenMinuteFile, flac_44k, QStringLiteral("ten.flac"), QStringList{"-ar", "44100"}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTenMinuteFile, mp3_44k_stereo, QStringLiteral("ten.mp3"),
                  QStringList{"-ar", "44100", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k"}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeTenMinuteFile, ogg_vorbis_48k, QStringLiteral("ten.ogg"),
                  QStringList{"-ar", "48000", "-c:a", "libvorbis"}, false)
    ->Unit(benchmark::kMillisecond);
// The one container with a video stream, and the one decoded through decodeAssetAudio.
BENCHMARK_CAPTURE(decodeTenMinuteFile, mp4_h264_aac, QStringLiteral("ten.mp4"),
                  QStringList{"-c:v", "libx264", "-c:a", "aac", "-ar", "44100", "-shortest"}, true)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
