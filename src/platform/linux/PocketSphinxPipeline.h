#pragma once

#include "platform/SpeechPackage.h"

#include <memory>

namespace platform::linux_ {

class PocketSphinxVocabulary;

// PocketSphinx decoders loaded from a variant folder. Each decoder handles one window at a
// time; the pipeline keeps a few of them, made when first needed, so that windows can be
// decoded side by side.
//
// A stream computes its window's cepstra and searches them as the audio arrives, about two
// seconds behind it: each frame is taken less the mean of the frames around it up to two seconds
// ahead. A window gives the same text however its audio was cut into pieces, whether it was given
// at once or as it came, and whatever its decoder decoded before.
class PocketSphinxPipeline : public SpeechPipeline {
public:
    // Throws SpeechPackageError when a part is missing or cannot be loaded. decoders: how
    // many windows may be decoded at once (0: one fewer than the machine has cores, at most 8).
    explicit PocketSphinxPipeline(const QString& variantFolder, int decoders = 0);
    ~PocketSphinxPipeline() override;

    PocketSphinxPipeline(const PocketSphinxPipeline&) = delete;
    PocketSphinxPipeline& operator=(const PocketSphinxPipeline&) = delete;

    std::vector<TranscriptionResult> transcribe(std::span<const float> samples,
                                                const DecodingOptions& options) override;
    std::unique_ptr<SpeechStream> startStream(const DecodingOptions& options) override;
    int concurrentWindows() const override;
    // Its tokens are the words the decoders can be biased towards (PocketSphinxVocabulary).
    const SpeechTokenizer* tokenizer() const override;

    class DecoderPool;

private:
    std::shared_ptr<DecoderPool> pool_;
    std::unique_ptr<PocketSphinxVocabulary> vocabulary_;
};

}  // namespace platform::linux_
