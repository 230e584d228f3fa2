/*
 * Puts a shared module behind the file reader interface and loads it when a file is first opened.
 * open() asks loadedReader(), which under the mutex returns the reader it kept or runs load():
 * path check, dlopen, factory lookup, factory call. Each failed load reaches the caller as an
 * AudioFileError, while the log gets its cause once per object.
 */
#include "platform/linux/LazyAudioFileReader.h"

#include "platform/linux/MediaFilesModule.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace platform::linux_ {

namespace {

const platform::Logger& filesLog()
{
    static const platform::Logger log("files");
    return log;
}

const QString unavailable = QStringLiteral("The decoder for media files could not be loaded. Reinstalling Sorbelin "
                                           "with its FFmpeg libraries may help.");

// dlerror() gives its text once and is null again until the next failure, so it is called a single
// time and the text is copied.
QString lastLoaderError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

}  // namespace

LazyAudioFileReader::LazyAudioFileReader() : LazyAudioFileReader(defaultModulePath()) {}

LazyAudioFileReader::LazyAudioFileReader(QString modulePath) : modulePath_(std::move(modulePath)) {}

// The module is never unloaded: sources handed out may outlive the reader and run its code.
LazyAudioFileReader::~LazyAudioFileReader() = default;

QString LazyAudioFileReader::defaultModulePath()
{
    // The kernel's link to the running file does not depend on the working directory or on how the
    // program was started. A program at /opt/app/bin/x looks for the module in /opt/app/bin.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute()) {
        return {};
    }
    return QString::fromStdString((program.parent_path() / kMediaFilesModuleName).string());
}

std::unique_ptr<AudioFileSource> LazyAudioFileReader::open(const QString& path, AudioFileKind kind)
{
    // The mutex is already released when the reader's own open() runs, so a slow file does not
    // hold up other threads. The reference stays good because a loaded reader is not replaced
    // while this object lives.
    return loadedReader().open(path, kind);
}

AudioFileReader& LazyAudioFileReader::loadedReader()
{
    // Held through the load as well, so that two first calls at once do not both load the module.
    const std::lock_guard lock(mutex_);
    if (reader_) {
        return *reader_;
    }
    QString failure;
    reader_ = load(failure);
    if (reader_) {
        filesLog().info("Loaded the media file decoder");
        return *reader_;
    }
    if (!failureLogged_) {
        failureLogged_ = true;
        filesLog().error("The media file decoder could not be loaded: %{public}s", failure);
    }
    throw AudioFileError(unavailable);
}

std::unique_ptr<AudioFileReader> LazyAudioFileReader::load(QString& failure) const
{
    // A bare or relative name would be looked for in the library path or the current folder,
    // where someone else may have put a module of their own.
    if (!QDir::isAbsolutePath(modulePath_)) {
        failure = QStringLiteral("%1: not an absolute path").arg(modulePath_);
        return nullptr;
    }
    // RTLD_NOW resolves the module's functions here, so a missing one is a load failure instead of
    // a crash while decoding. RTLD_LOCAL keeps its symbols out of later lookups by other
    // libraries.
    void* module = dlopen(QFile::encodeName(modulePath_).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        failure = lastLoaderError();
        return nullptr;
    }
    const char* factoryName = SORBELIN_MEDIA_FILES_STRING(SORBELIN_MEDIA_FILES_FACTORY);
    const auto factory = reinterpret_cast<MediaFilesFactory>(dlsym(module, factoryName));
    if (!factory) {
        failure = QStringLiteral("%1: of another release, no %2").arg(modulePath_, QString::fromLatin1(factoryName));
        // Nothing made by the module exists yet, so it can be let go here.
        dlclose(module);
        return nullptr;
    }
    std::unique_ptr<AudioFileReader> reader(factory());
    if (!reader) {
        failure = QStringLiteral("%1: made no reader").arg(modulePath_);
    }
    return reader;
}

}  // namespace platform::linux_
