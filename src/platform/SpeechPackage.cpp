/*
 * Supplies the default stream, which gathers a window's samples and hands them to its pipeline's
 * transcribe in one call.
 */
#include "platform/SpeechPackage.h"

namespace platform {

namespace {

// Keeps the window's audio until its end and transcribes it then.
class WholeWindowStream final : public SpeechStream {
public:
    WholeWindowStream(SpeechPipeline& pipeline, DecodingOptions options)
        : pipeline_(pipeline), options_(std::move(options))
    {
    }
    void feed(std::span<const float> samples) override { samples_.insert(samples_.end(), samples.begin(), samples.end()); }
    std::vector<TranscriptionResult> finish() override { return pipeline_.transcribe(samples_, options_); }

private:
    // Held by reference, so the pipeline must outlive the stream.
    SpeechPipeline& pipeline_;
    DecodingOptions options_;
    // Copies, because a span only views the caller's buffer.
    std::vector<float> samples_;
};

}  // namespace

std::unique_ptr<SpeechStream> SpeechPipeline::startStream(const DecodingOptions& options)
{
    return std::make_unique<WholeWindowStream>(*this, options);
}

}  // namespace platform
