#pragma once

#include "platform/SpeechPackage.h"
#include "speech/LongTakeTranscription.h"

#include <functional>
#include <memory>
#include <span>

// The standard pass of a take transcribed while the take is still being recorded. Its chunk
// boundaries are fixed by the audio around them, so each chunk whose end is known is decoded
// at once beside the recording, and the chunk still being spoken is fed to a stream piece by
// piece, as far as no later cut can end the chunk sooner (the rest waits for the cut). At the
// stop only the end of that stream is left to decode. What comes out is what
// the standard pass gives for the finished take: chunks the finished take cuts differently
// are decoded again.
//
// Nothing here logs; the pass writes its lines when the take's transcription asks for the
// chunks. Dropping it (a cancelled or abandoned take) stops its work and frees its memory on
// its own threads.
class LiveTakeTranscription {
public:
    // How a window is transcribed, in two halves: its first decoding, fed as the audio comes,
    // and the rest of the window's text once that decoding has given its results.
    struct Window {
        std::function<std::unique_ptr<platform::SpeechStream>()> startFirst;
        std::function<LongTakeTranscription::WindowText(std::span<const float> window,
                                                        std::vector<platform::TranscriptionResult> first,
                                                        const platform::CancelFlag& abandon)>
            finish;
    };

    // threads: how many windows may be decoded at once, the stream included.
    LiveTakeTranscription(Window window, int sampleRate, int threads);
    ~LiveTakeTranscription();

    LiveTakeTranscription(const LiveTakeTranscription&) = delete;
    LiveTakeTranscription& operator=(const LiveTakeTranscription&) = delete;

    // The take's next samples. Any thread; quick (the decoding runs elsewhere).
    void append(std::span<const float> samples);

    // The standard pass's chunks of the finished take, from what was decoded so far and the
    // rest; null when samples are not what was appended. Call once, after the last append,
    // off the main thread (it waits for the appended audio to be taken in).
    std::unique_ptr<LongTakeTranscription::ChunkDecoder> standardChunks(std::span<const float> samples);

    // A window of the whole chunk at once, abandoned between pieces of one second.
    static LongTakeTranscription::WindowText decodeWhole(const Window& window, std::span<const float> chunk,
                                                        const platform::CancelFlag& abandon);

    struct State;

private:
    std::shared_ptr<State> state_;
};
