/*
 * Decodes float samples to text with PocketSphinx. The constructor parses the options, adds the
 * default model paths and creates the decoder; if either step fails decoder_ stays null, and
 * decode() may be called only when isValid() is true.
 */
#include "BarePocketSphinx.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

BarePocketSphinx::BarePocketSphinx(const QStringList& searchArguments)
{
    err_set_logfp(nullptr);
    std::vector<QByteArray> texts;
    for (const QString& argument : searchArguments) {
        texts.push_back(argument.toUtf8());
    }
    // These pointers lead into the byte arrays in texts, which must therefore outlive the parse.
    std::vector<char*> arguments;
    for (QByteArray& text : texts) {
        arguments.push_back(text.data());
    }
    config_ = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(arguments.size()), arguments.data(), TRUE);
    if (config_ == nullptr) {
        return;
    }
    ps_default_search_args(config_);
    decoder_ = ps_init(config_);
}

BarePocketSphinx::~BarePocketSphinx()
{
    if (decoder_ != nullptr) {
        ps_free(decoder_);
    }
    if (config_ != nullptr) {
        cmd_ln_free_r(config_);
    }
}

QString BarePocketSphinx::decode(std::span<const float> samples)
{
    std::vector<std::int16_t> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // 0.5 becomes 16384. 1.0 would become 32768, one more than 16 bits can hold, so it is
        // clamped to 32767.
        pcm[i] = static_cast<std::int16_t>(std::lrintf(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f)));
    }
    ps_start_utt(decoder_);
    // FALSE keeps the search running on this data, and TRUE says that the block is the whole
    // utterance.
    ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE);
    ps_end_utt(decoder_);
    std::int32_t score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    return hypothesis != nullptr ? QString::fromUtf8(hypothesis) : QString();
}
