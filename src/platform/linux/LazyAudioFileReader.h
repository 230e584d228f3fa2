#pragma once

#include "platform/AudioFileReader.h"

#include <QString>

#include <memory>
#include <mutex>

namespace platform::linux_ {

// The media file reader of the module next to the program, loaded on the first open() so that
// FFmpeg costs nothing until a file is read. Safe to call from several threads at once.
//
// When the module cannot be loaded (missing, or the FFmpeg libraries it needs are not
// installed), open() throws AudioFileError and tries again on the next call: the usual cure is
// installing a package, which should not need a restart, and a failed attempt leaves nothing
// behind and costs little next to decoding a file.
class LazyAudioFileReader : public AudioFileReader {
public:
    // The module in the folder of the running program.
    LazyAudioFileReader();
    // The module at an absolute path; any other path is refused rather than searched for.
    explicit LazyAudioFileReader(QString modulePath);
    ~LazyAudioFileReader() override;

    std::unique_ptr<AudioFileSource> open(const QString& path, AudioFileKind kind) override;

    // Where the module of the running program is; empty when the program's file is unknown.
    static QString defaultModulePath();

private:
    AudioFileReader& loadedReader();
    std::unique_ptr<AudioFileReader> load(QString& failure) const;

    const QString modulePath_;
    std::mutex mutex_;
    std::unique_ptr<AudioFileReader> reader_;
    bool failureLogged_ = false;
};

}  // namespace platform::linux_
