#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

namespace platform::linux_ {

// A sound file read by libsndfile from bytes in memory, through its virtual I/O: no copy of
// the bytes and no temporary file.
class MemorySoundFile {
public:
    // None when libsndfile does not take the bytes for a sound it can read.
    static std::unique_ptr<MemorySoundFile> open(QByteArray bytes);
    ~MemorySoundFile();

    MemorySoundFile(const MemorySoundFile&) = delete;
    MemorySoundFile& operator=(const MemorySoundFile&) = delete;

    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }
    // Every frame that follows, as interleaved floats at full scale 1.0; a read error ends it.
    std::vector<float> readAll();

private:
    struct Source;
    MemorySoundFile() = default;

    std::unique_ptr<Source> source_;
    void* file_ = nullptr;  // SNDFILE
    int rate_ = 0;
    int channels_ = 0;
};

}  // namespace platform::linux_
