#pragma once

#include "platform/SpeechPackage.h"

#include <memory>
#include <mutex>

struct ps_decoder_s;
struct cmd_ln_s;

namespace platform::linux_ {

// One PocketSphinx decoder loaded from a variant folder. The decoder handles one utterance at
// a time, so calls from several threads take turns.
class PocketSphinxPipeline : public SpeechPipeline {
public:
    // Throws SpeechPackageError when a part is missing or cannot be loaded.
    explicit PocketSphinxPipeline(const QString& variantFolder);
    ~PocketSphinxPipeline() override;

    PocketSphinxPipeline(const PocketSphinxPipeline&) = delete;
    PocketSphinxPipeline& operator=(const PocketSphinxPipeline&) = delete;

    std::vector<TranscriptionResult> transcribe(std::span<const float> samples,
                                                const DecodingOptions& options) override;
    const SpeechTokenizer* tokenizer() const override { return nullptr; }

private:
    std::mutex mutex_;
    cmd_ln_s* config_ = nullptr;
    ps_decoder_s* decoder_ = nullptr;
};

}  // namespace platform::linux_
