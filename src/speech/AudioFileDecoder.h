#pragma once

#include "platform/AudioFileReader.h"

#include <QString>

#include <vector>

// Turns an audio or video file the user chose into 16 kHz mono float samples. Two ways: one
// for plain audio files, and one for any media file with an audio track, above all video
// files; callers try the first and fall back to the second. Failures are KibError values.
//
// Both ways block on reading and decoding the file; callers run them off the main thread.
// The decoder keeps no state between calls.
class AudioFileDecoder {
public:
    explicit AudioFileDecoder(platform::AudioFileReader& reader) : reader_(reader) {}

    // Plain audio files; a container with a video track is refused.
    std::vector<float> decodeAudioFile(const QString& path) const;
    // The first audio track of any media file.
    std::vector<float> decodeAssetAudio(const QString& path) const;

private:
    platform::AudioFileReader& reader_;
};
