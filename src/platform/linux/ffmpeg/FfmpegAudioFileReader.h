#pragma once

#include "platform/AudioFileReader.h"

namespace platform::linux_ {

// Media files through libavformat, libavcodec and libswresample. Only the "file" protocol is
// allowed and only demuxers of self-contained audio and video containers, so playlists,
// concatenation scripts and manifests are refused instead of followed.
//
// Each piece is one demuxed packet's decoded frames after conversion, so the memory a step
// needs is bounded by the container's packet size, whatever the length of the file.
class FfmpegAudioFileReader : public AudioFileReader {
public:
    FfmpegAudioFileReader();

    std::unique_ptr<AudioFileSource> open(const QString& path, AudioFileKind kind) override;

    // The demuxers a file may be read with, comma-separated.
    static const char* allowedContainers();
};

}  // namespace platform::linux_
