#include "platform/linux/MediaFilesModule.h"

#include "platform/linux/ffmpeg/FfmpegAudioFileReader.h"

#include <new>
#include <type_traits>

// The one symbol the module exports; everything else is hidden so that nothing in it can
// stand in for a symbol of the program.
extern "C" __attribute__((visibility("default"))) platform::AudioFileReader* SORBELIN_MEDIA_FILES_FACTORY()
{
    try {
        return new platform::linux_::FfmpegAudioFileReader();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

static_assert(std::is_same_v<decltype(&SORBELIN_MEDIA_FILES_FACTORY), platform::linux_::MediaFilesFactory>,
              "the program calls the factory through MediaFilesFactory");
