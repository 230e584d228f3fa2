#pragma once

// Reading the audio of a local media file as 16 kHz mono 32-bit float samples, one piece at a
// time. The reader opens local files only and never follows references out of a file
// (playlists, concatenation scripts, streaming manifests), so a chosen file cannot make it
// read another file or reach the network.
//
// Every call blocks on file input and decoding; callers run them off the main thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace platform {

// A failure of the media library; the message is the library's own description, readable by
// the user.
class AudioFileError : public std::runtime_error {
public:
    explicit AudioFileError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// The first audio track as the file stores it.
struct AudioTrackFormat {
    double sampleRate = 0.0;
    int channels = 0;
    // From the container's duration; none when the container does not say.
    std::optional<std::int64_t> frameCount;
};

// What the converter hands out.
struct ConvertedFormat {
    double sampleRate = 0.0;
    int channels = 0;
    bool isFloat = false;
    int bitsPerSample = 0;
};

enum class AudioFileKind {
    // A file that holds sound only: a container with a video track (cover art aside) is refused.
    audioOnly,
    // Any media file; its first audio track is read.
    anyMedia,
};

// One opened file.
class AudioFileSource {
public:
    virtual ~AudioFileSource() = default;

    virtual bool hasAudioTrack() const = 0;
    // Meaningful only when there is an audio track.
    virtual AudioTrackFormat trackFormat() const = 0;
    // Prepares the conversion of the audio track to 16 kHz mono float; false when the track
    // cannot be decoded or converted.
    virtual bool startConversion() = 0;
    // After startConversion.
    virtual ConvertedFormat convertedFormat() const = 0;
    // Appends the next piece of converted samples; false once the track is exhausted (the
    // converter's tail included). Throws AudioFileError when the file cannot be read on.
    virtual bool readPiece(std::vector<float>& samples) = 0;
};

class AudioFileReader {
public:
    virtual ~AudioFileReader() = default;

    // Opens the local file at the path. Throws AudioFileError when it is missing, unreadable,
    // not a media file of a supported kind, or of the wrong kind.
    virtual std::unique_ptr<AudioFileSource> open(const QString& path, AudioFileKind kind) = 0;
};

}  // namespace platform
