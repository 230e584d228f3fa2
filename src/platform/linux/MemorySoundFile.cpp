/*
 * Decodes a sound held in a byte array by giving libsndfile callbacks over a Source, which keeps
 * the bytes and the read position. open() moves the bytes into the Source, opens a handle on it
 * and refuses formats outside the limits; readAll() then drains the handle into floats. The handle
 * works through a pointer to the Source, so the Source has to live until the handle is closed.
 */
#include "platform/linux/MemorySoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace platform::linux_ {

namespace {

// Beyond what any cue or theme sound needs; a file claiming more is refused rather than read.
constexpr int kMaxChannels = 32;
constexpr int kMaxRate = 384000;

}  // namespace

struct MemorySoundFile::Source {
    QByteArray bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* data) { return static_cast<Source*>(data)->bytes.size(); }

    static sf_count_t seek(sf_count_t offset, int whence, void* data)
    {
        auto* s = static_cast<Source*>(data);
        sf_count_t target = offset;
        if (whence == SEEK_CUR) {
            target += s->position;
        } else if (whence == SEEK_END) {
            target += s->bytes.size();
        }
        // A target equal to the size is valid, being the end of the data. With 100 bytes, SEEK_END
        // with -4 gives 96, while SEEK_END with 1 gives 101 and is refused, leaving the position
        // as it was.
        if (target < 0 || target > s->bytes.size()) {
            return -1;
        }
        s->position = target;
        return s->position;
    }

    static sf_count_t read(void* out, sf_count_t count, void* data)
    {
        auto* s = static_cast<Source*>(data);
        // Near the end the count shrinks to what is left: 10 bytes asked at position 96 of 100
        // give 4, and the next read gives 0. The inner max keeps the upper bound of the clamp from
        // falling below its lower one.
        const sf_count_t n = std::clamp<sf_count_t>(s->bytes.size() - s->position, 0, std::max<sf_count_t>(count, 0));
        std::memcpy(out, s->bytes.constData() + s->position, static_cast<size_t>(n));
        s->position += n;
        return n;
    }

    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t tell(void* data) { return static_cast<Source*>(data)->position; }
};

std::unique_ptr<MemorySoundFile> MemorySoundFile::open(QByteArray bytes)
{
    if (bytes.isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<MemorySoundFile> sound(new MemorySoundFile);
    sound->source_ = std::make_unique<Source>();
    sound->source_->bytes = std::move(bytes);
    static SF_VIRTUAL_IO io{&Source::length, &Source::seek, &Source::read, &Source::write, &Source::tell};
    SF_INFO info{};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, sound->source_.get());
    if (!file) {
        return nullptr;
    }
    // Stored before the format checks, so that a refusal below closes the handle through the
    // destructor.
    sound->file_ = file;
    if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0 || info.samplerate > kMaxRate) {
        return nullptr;
    }
    sound->rate_ = info.samplerate;
    sound->channels_ = info.channels;
    return sound;
}

MemorySoundFile::~MemorySoundFile()
{
    // Members are destroyed after this body, so source_ is still alive while the handle closes.
    if (file_) {
        sf_close(static_cast<SNDFILE*>(file_));
    }
}

std::vector<float> MemorySoundFile::readAll()
{
    std::vector<float> samples;
    auto* file = static_cast<SNDFILE*>(file_);
    constexpr sf_count_t kChunkFrames = 4096;
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames * channels_));
    for (;;) {
        const sf_count_t frames = sf_readf_float(file, chunk.data(), kChunkFrames);
        if (frames <= 0) {
            break;
        }
        // The call counts frames, not floats: 100 stereo frames add 200 values. The last round is
        // usually short, and the rest of the chunk then still holds older samples.
        samples.insert(samples.end(), chunk.begin(), chunk.begin() + frames * channels_);
    }
    return samples;
}

}  // namespace platform::linux_
