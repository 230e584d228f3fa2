#pragma once

#include "platform/SpeechPackage.h"

#include <atomic>
#include <memory>

namespace platform::linux_ {

class PocketSphinxVocabulary;

// PocketSphinx decoders loaded from a variant folder. Each decoder handles one window at a
// time. The pipeline keeps one; for windows decoded side by side it makes more, up to its
// limit, and keeps them only while work holds them (holdWindowDecoders) or a window is being
// decoded: then they are freed and their memory handed back to the system.
//
// A stream computes its window's cepstra and searches them as the audio arrives, about two
// seconds behind it: each frame is taken less the mean of the frames around it up to two seconds
// ahead. A window gives the same text however its audio was cut into pieces, whether it was given
// at once or as it came, and whatever its decoder decoded before.
class PocketSphinxPipeline : public SpeechPipeline {
public:
    // Throws SpeechPackageError when a part is missing or cannot be loaded. decoders: how
    // many windows may be decoded at once (0: one fewer than the machine has cores, at most 3).
    explicit PocketSphinxPipeline(const QString& variantFolder, int decoders = 0);
    ~PocketSphinxPipeline() override;

    PocketSphinxPipeline(const PocketSphinxPipeline&) = delete;
    PocketSphinxPipeline& operator=(const PocketSphinxPipeline&) = delete;

    std::vector<TranscriptionResult> transcribe(std::span<const float> samples,
                                                const DecodingOptions& options) override;
    std::unique_ptr<SpeechStream> startStream(const DecodingOptions& options) override;
    int concurrentWindows() const override;
    std::shared_ptr<void> holdWindowDecoders() override;
    // Its tokens are the words the decoders can be biased towards (PocketSphinxVocabulary).
    const SpeechTokenizer* tokenizer() const override;
    // How many decoders it has now, idle or decoding.
    int decoders() const;

    class DecoderPool;

private:
    std::shared_ptr<DecoderPool> pool_;
    std::unique_ptr<PocketSphinxVocabulary> vocabulary_;
    std::atomic<bool> biasFailureLogged_{false};
};

}  // namespace platform::linux_
