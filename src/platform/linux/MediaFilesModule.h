#pragma once

// The module that holds the media file reader and the FFmpeg libraries it needs. The
// application does not link FFmpeg: LazyAudioFileReader loads the module on the first file it
// opens, so the libraries take no memory while the application waits for the hotkey.

#include "platform/AudioFileReader.h"

// The factory's name carries the release (SORBELIN_MEDIA_FILES_FACTORY, set by the build), so
// a program still running after an upgrade refuses the newer module instead of calling it
// through interfaces that may have changed.
#define SORBELIN_MEDIA_FILES_NAME_OF(name) #name
#define SORBELIN_MEDIA_FILES_STRING(name) SORBELIN_MEDIA_FILES_NAME_OF(name)

namespace platform::linux_ {

// The module's file name; it sits next to the program.
inline constexpr const char* kMediaFilesModuleName = "libsorbelin-media-files.so";

// A new reader that the caller owns, or null when it could not be made. The module stays
// loaded for the rest of the process, so readers and sources may live as long as they like.
using MediaFilesFactory = AudioFileReader* (*)();

}  // namespace platform::linux_
