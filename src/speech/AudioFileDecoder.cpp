#include "speech/AudioFileDecoder.h"

#include "core/SpeechSampleRate.h"

#include "core/KibError.h"
#include "platform/BackgroundWork.h"
#include "platform/Cancellation.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr double targetRate = kSpeechSampleRate;
// Room for the claimed length is reserved up front, so that the samples are not copied while
// they grow; a little more than claimed, since lossy codecs end a few milliseconds late. The
// reservation stops just past the longest take the controller keeps (600 s), so a container
// that claims an absurd length cannot make the decoder claim the memory for it.
constexpr std::int64_t largestReservation = 9'600'000 + 160'000;
constexpr double reservationMargin = 1.01;
constexpr double reservationExtra = kSpeechSampleRate;

bool isTargetFormat(const platform::ConvertedFormat& format)
{
    return format.isFloat && format.bitsPerSample == 32 && format.channels == 1
        && std::abs(format.sampleRate - targetRate) <= 1.0;
}

// An empty file has no frames; it need not be a media file to say so.
bool isEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() == 0;
}

std::unique_ptr<platform::AudioFileSource> openSource(platform::AudioFileReader& reader, const QString& path,
                                                      platform::AudioFileKind kind)
{
    try {
        return reader.open(path, kind);
    } catch (const platform::AudioFileError& error) {
        throw KibError::captureFailed(error.message());
    }
}

void reserveFor(std::vector<float>& samples, const platform::AudioTrackFormat& format)
{
    if (!format.frameCount || format.sampleRate <= 0) {
        return;
    }
    const double converted =
        static_cast<double>(*format.frameCount) * (targetRate / format.sampleRate) * reservationMargin + reservationExtra;
    samples.reserve(static_cast<std::size_t>(std::clamp<double>(converted, 0.0, largestReservation)));
}

std::vector<float> readAll(platform::AudioFileSource& source)
{
    std::vector<float> samples;
    reserveFor(samples, source.trackFormat());
    try {
        while (source.readPiece(samples)) {
            // An hour of video takes a while to decode; a quit does not wait for it.
            if (platform::BackgroundWork::ending()) {
                throw platform::CancellationError();
            }
        }
    } catch (const platform::AudioFileError& error) {
        throw KibError::captureFailed(error.message());
    }
    return samples;
}

}  // namespace

std::vector<float> AudioFileDecoder::decodeAudioFile(const QString& path) const
{
    if (isEmptyFile(path)) {
        throw KibError::emptyTranscript();
    }
    const auto source = openSource(reader_, path, platform::AudioFileKind::audioOnly);
    const platform::AudioTrackFormat format = source->trackFormat();
    if (!source->hasAudioTrack() || format.sampleRate <= 0 || format.frameCount == 0) {
        throw KibError::emptyTranscript();
    }
    if (!source->startConversion() || !isTargetFormat(source->convertedFormat())) {
        throw KibError::captureFailed(QStringLiteral("Could not convert that file."));
    }
    std::vector<float> samples = readAll(*source);
    if (samples.empty()) {
        throw KibError::emptyTranscript();
    }
    return samples;
}

std::vector<float> AudioFileDecoder::decodeAssetAudio(const QString& path) const
{
    if (isEmptyFile(path)) {
        throw KibError::emptyTranscript();
    }
    const auto source = openSource(reader_, path, platform::AudioFileKind::anyMedia);
    if (!source->hasAudioTrack()) {
        throw KibError::captureFailed(QStringLiteral("That file has no audio track."));
    }
    if (!source->startConversion()) {
        throw KibError::captureFailed(QStringLiteral("Could not read audio from that file."));
    }
    if (!isTargetFormat(source->convertedFormat())) {
        throw KibError::captureFailed(QStringLiteral("Could not convert that file to 16 kHz mono."));
    }
    std::vector<float> samples = readAll(*source);
    if (samples.empty()) {
        throw KibError::emptyTranscript();
    }
    return samples;
}
