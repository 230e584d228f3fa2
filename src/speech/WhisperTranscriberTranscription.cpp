#include "core/SpeechSampleRate.h"
#include "speech/WhisperTranscriber.h"

#include "core/ComposedText.h"
#include "core/KibError.h"
#include "core/SpeechChecks.h"
#include "platform/Async.h"
#include "platform/BackgroundWork.h"
#include "platform/NamedThread.h"
#include "speech/LongTakeTranscription.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr int sampleRate = kSpeechSampleRate;
// The package's default maximum token context, which a prompt must stay below.
constexpr int sampleLength = 224;
constexpr double promptCheckSpeechSeconds = 2.0;
constexpr double promptJunkWordsPerSecond = 1.0;

// The results' texts in order, joined with one space and cleaned.
QString joinedText(const std::vector<platform::TranscriptionResult>& results)
{
    QStringList texts;
    for (const platform::TranscriptionResult& result : results) {
        texts << result.text;
    }
    return WhisperTranscriber::cleanTranscript(texts.join(u' '));
}

QString decodeOnce(platform::SpeechPipeline& pipeline, std::span<const float> window,
                   const platform::DecodingOptions& options)
{
    return joinedText(pipeline.transcribe(window, options));
}

const platform::DecodingOptions& firstOptions(const WhisperTranscriber::WindowDecoding& decoding)
{
    return decoding.promptTokens ? decoding.prompted : decoding.plain;
}

// What a transcription with these prompt tokens fixes for its windows.
WhisperTranscriber::WindowDecoding windowDecoding(std::shared_ptr<platform::SpeechPipeline> pipeline,
                                                  const QString& model, std::optional<std::vector<int>> tokens)
{
    WhisperTranscriber::WindowDecoding decoding;
    decoding.pipeline = std::move(pipeline);
    decoding.prompted = WhisperTranscriber::decodingOptions(model, tokens);
    decoding.plain = WhisperTranscriber::decodingOptions(model, std::nullopt);
    decoding.promptTokens = std::move(tokens);
    return decoding;
}

// The window's text after its first decoding: decoded again without the vocabulary when the
// prompt seems to have derailed the model.
LongTakeTranscription::WindowText finishWindow(const WhisperTranscriber::WindowDecoding& decoding,
                                               std::span<const float> window, const QString& first)
{
    const bool prompted = decoding.promptTokens.has_value();
    const double speech = voicedDuration(window, sampleRate).seconds;
    const int firstWords = wordCount(first);
    const bool looksLikePromptJunk = prompted && speech >= promptCheckSpeechSeconds &&
                                     double(firstWords) / speech < promptJunkWordsPerSecond;
    if (!looksLikePromptJunk) {
        return {first, {}};
    }
    const QString second = decodeOnce(*decoding.pipeline, window, decoding.plain);
    QString kept = wordCount(second) > firstWords ? second : first;
    const int keptWords = wordCount(kept);
    return {std::move(kept), [speech, keptWords] {
                WhisperTranscriber::log().notice(
                    "window speech=%.1fs looked like prompt junk; decoded again without vocabulary, words=%ld", speech,
                    keptWords);
            }};
}

}  // namespace

QCoro::Task<QString> WhisperTranscriber::transcribe(std::vector<float> samples, QString model, QStringList vocabulary,
                                                   std::shared_ptr<LiveTake> live)
{
    if (!pipe_ || loadedModel_ != model) {
        auto loading = load(model);
        co_await std::move(loading);
        if (!pipe_) {
            throw KibError::modelNotReady();
        }
    }
    // Fixed for the whole take: a load that replaces the pipeline meanwhile changes nothing here.
    std::shared_ptr<platform::SpeechPipeline> pipeline = pipe_;
    std::shared_ptr<const PreparedPrompt> prompt = preparePrompt(vocabulary);
    // What was decoded early counts only where it is what this call would decode; its prompt is
    // compared once both are worked out, off the main thread.
    if (live && (live->pipeline != pipeline || live->model != model)) {
        live.reset();
    }

    // GCC 12 copies the captures of a lambda made in a coroutine where it should move them: the
    // take's samples are shared, not captured, so that a long take is not copied here.
    auto take = std::make_shared<std::vector<float>>(std::move(samples));
    // Awaited as a named object: GCC 12 destroys a temporary awaiter's captures twice.
    // A thread of its own, so that a download or load blocking pool threads cannot delay the take.
    // A quit stops it between chunks: a long file would otherwise keep it for minutes.
    const platform::CancelFlag ended;
    auto transcribing = platform::onOwnThread(
        clock_, QStringLiteral("transcription"),
        [pipeline = std::move(pipeline), model = std::move(model), prompt = std::move(prompt), take = std::move(take),
         live = std::move(live), ended]() mutable {
            // Declared first, so let go of last: the decoders made for this take go once its
            // chunks are decoded.
            const std::shared_ptr<void> windowDecoders = pipeline->holdWindowDecoders();
            const WindowDecoding decoding = windowDecoding(pipeline, model, prompt->tokens());
            if (live && live->prompt != prompt && live->prompt->tokens() != decoding.promptTokens) {
                live.reset();  // the vocabulary changed during the take
            }
            std::vector<float>& samples = *take;
            const LiveTakeTranscription::Window halves = windowHalves(decoding);
            const int threads = pipeline->concurrentWindows();
            std::unique_ptr<LongTakeTranscription::ChunkDecoder> early =
                live ? live->decoding->standardChunks(samples) : nullptr;
            const LongTakeTranscription::ChunkDecoders decoders = [&](const QString& label,
                                                                      const LongTakeTranscription::ChunkSettings&) {
                if (early && label == QStringLiteral("standard")) {
                    return std::move(early);
                }
                return LongTakeTranscription::chunksSideBySide(
                    [&halves](std::span<const float> chunk, const platform::CancelFlag& abandon) {
                        return LiveTakeTranscription::decodeWhole(halves, chunk, abandon);
                    },
                    threads);
            };
            QString text =
                cleanTranscript(LongTakeTranscription::transcribe(samples, sampleRate, decoders, &ended).text);
            // The take's audio and decoders are let go of here, not on the main thread.
            live.reset();
            std::vector<float>().swap(samples);
            return text;
        },
        [ended] { ended.cancel(); });
    co_return co_await transcribing;
}

std::shared_ptr<WhisperTranscriber::LiveTake> WhisperTranscriber::beginLiveTake(const QString& model,
                                                                                const QStringList& vocabulary)
{
    if (!pipe_ || loadedModel_ != model) {
        return nullptr;
    }
    auto live = std::make_shared<LiveTake>();
    live->pipeline = pipe_;
    live->model = model;
    live->prompt = preparePrompt(vocabulary);
    live->windowDecoders = pipe_->holdWindowDecoders();
    const int threads = pipe_->concurrentWindows();
    live->decoding =
        std::make_shared<LiveTakeTranscription>(windowHalves(pipe_, model, live->prompt), sampleRate, threads);
    return live;
}

LiveTakeTranscription::Window WhisperTranscriber::windowHalves(WindowDecoding decoding)
{
    auto shared = std::make_shared<const WindowDecoding>(std::move(decoding));
    LiveTakeTranscription::Window window;
    window.startFirst = [shared] { return shared->pipeline->startStream(firstOptions(*shared)); };
    window.finish = [shared](std::span<const float> chunk, std::vector<platform::TranscriptionResult> first,
                             const platform::CancelFlag& abandon) {
        abandon.throwIfCancelled();
        return finishWindow(*shared, chunk, joinedText(first));
    };
    return window;
}

LiveTakeTranscription::Window WhisperTranscriber::windowHalves(std::shared_ptr<platform::SpeechPipeline> pipeline,
                                                               const QString& model,
                                                               std::shared_ptr<const PreparedPrompt> prompt)
{
    // Not std::call_once: libstdc++'s leaves the other callers waiting for good when the first
    // one throws.
    struct Pending {
        std::shared_ptr<platform::SpeechPipeline> pipeline;
        QString model;
        std::shared_ptr<const PreparedPrompt> prompt;
        std::mutex mutex;
        std::optional<WindowDecoding> decoding;

        const WindowDecoding& resolved()
        {
            const std::lock_guard lock(mutex);
            if (!decoding) {
                decoding = windowDecoding(pipeline, model, prompt->tokens());
            }
            return *decoding;  // never changed once set
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->pipeline = std::move(pipeline);
    pending->model = model;
    pending->prompt = std::move(prompt);
    LiveTakeTranscription::Window window;
    window.startFirst = [pending] {
        const WindowDecoding& decoding = pending->resolved();
        return decoding.pipeline->startStream(firstOptions(decoding));
    };
    window.finish = [pending](std::span<const float> chunk, std::vector<platform::TranscriptionResult> first,
                              const platform::CancelFlag& abandon) {
        abandon.throwIfCancelled();
        return finishWindow(pending->resolved(), chunk, joinedText(first));
    };
    return window;
}

std::optional<std::vector<int>> WhisperTranscriber::PreparedPrompt::tokens() const
{
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return done_; });
    if (error_) {
        std::rethrow_exception(error_);
    }
    return tokens_;
}

bool WhisperTranscriber::PreparedPrompt::failed() const
{
    const std::lock_guard lock(mutex_);
    return done_ && error_;
}

void WhisperTranscriber::PreparedPrompt::fill(std::optional<std::vector<int>> tokens, std::exception_ptr error)
{
    {
        const std::lock_guard lock(mutex_);
        tokens_ = std::move(tokens);
        error_ = std::move(error);
        done_ = true;
    }
    ready_.notify_all();
}

std::shared_ptr<const WhisperTranscriber::PreparedPrompt> WhisperTranscriber::preparePrompt(
    const QStringList& vocabulary)
{
    if (keptPrompt_ && keptPrompt_->pipeline.lock() == pipe_ && keptPrompt_->vocabulary == vocabulary &&
        !keptPrompt_->prompt->failed()) {
        return keptPrompt_->prompt;
    }
    auto prompt = std::make_shared<PreparedPrompt>();
    if (!pipe_ || !pipe_->tokenizer()) {
        prompt->fill(std::nullopt, nullptr);
    } else {
        // The pipeline is held for the tokenizer's sake until the prompt is worked out.
        platform::NamedThread::detach(QStringLiteral("prompt-tokens"), [pipeline = pipe_, vocabulary, prompt] {
            std::optional<std::vector<int>> tokens;
            std::exception_ptr error;
            try {
                tokens = promptTokens(*pipeline->tokenizer(), vocabulary);
            } catch (...) {
                error = std::current_exception();
            }
            prompt->fill(std::move(tokens), std::move(error));
        });
    }
    keptPrompt_ = KeptPrompt{pipe_, vocabulary, prompt};
    return prompt;
}

std::optional<std::vector<int>> WhisperTranscriber::promptTokens(const QStringList& vocabulary) const
{
    const platform::SpeechTokenizer* tokenizer = pipe_ ? pipe_->tokenizer() : nullptr;
    if (!tokenizer) {
        return std::nullopt;
    }
    return promptTokens(*tokenizer, vocabulary);
}

std::optional<std::vector<int>> WhisperTranscriber::promptTokens(const platform::SpeechTokenizer& tokenizer,
                                                                 const QStringList& vocabulary)
{
    const int specialTokenBegin = tokenizer.specialTokenBegin();
    const auto textTokens = [specialTokenBegin](const std::vector<int>& all) {
        std::vector<int> text;
        std::copy_if(all.begin(), all.end(), std::back_inserter(text),
                     [specialTokenBegin](int token) { return token < specialTokenBegin; });
        return text;
    };
    QStringList accepted;
    std::vector<int> tokens;
    platform::SpeechTokenizer::WordsLeftOut leftOut;
    qsizetype pastTheLength = 0;
    for (qsizetype at = 0; at < vocabulary.size(); ++at) {
        // A quit does not wait for a long vocabulary: what the prompt reaches goes with it.
        if (platform::BackgroundWork::ending()) {
            throw platform::CancellationError();
        }
        // A word adds at least its separator and a token of its own, so once the prompt is
        // within one token of the limit no later word fits: the words past it are never
        // encoded, and a tokenizer never makes their pronunciations.
        if (int(tokens.size()) >= sampleLength - 2) {
            pastTheLength += std::count_if(vocabulary.begin() + at, vocabulary.end(),
                                           [](const QString& text) { return !text.trimmed().isEmpty(); });
            break;
        }
        // Composed here too, since a vocabulary read from disk is used as it was written: a
        // letter and the mark typed after it are the same word as the letter that holds both.
        const QString word = composedText(vocabulary[at].trimmed());
        if (word.isEmpty()) {
            continue;
        }
        // Only whether the prompt reaches the limit matters past it: a tokenizer may stop there.
        // One whose tokens are words encodes only the new entry, however long the prompt's text.
        platform::SpeechTokenizer::WordsLeftOut wordLeftOut;
        if (const auto added =
                tokenizer.encodeAppendedUpTo(tokens, word, std::size_t(sampleLength), wordLeftOut)) {
            if (tokens.size() + added->size() >= std::size_t(sampleLength)) {
                ++pastTheLength;
                continue;
            }
            leftOut += wordLeftOut;
            if (!added->empty()) {
                accepted << word;
                tokens.insert(tokens.end(), added->begin(), added->end());
            }
            continue;
        }
        // Any other encodes the whole prompt, so that the tokens are those of the joined text.
        const QString prompt = u' ' + (accepted + QStringList{word}).join(QStringLiteral(", "));
        const std::vector<int> cut = tokenizer.encodeUpTo(prompt, std::size_t(sampleLength));
        std::vector<int> encoded = textTokens(cut);
        if (cut.size() >= std::size_t(sampleLength) && int(encoded.size()) < sampleLength) {
            encoded = textTokens(tokenizer.encode(prompt));  // cut short among special tokens
        }
        if (int(encoded.size()) >= sampleLength) {
            ++pastTheLength;
            continue;  // a later, shorter word may still fit
        }
        // A word that adds no tokens (another script, too long to be a name) stays out of the
        // text: the tokens are the same without it, and later prompts do not encode it again.
        if (encoded == tokens) {
            continue;
        }
        accepted << word;
        tokens = std::move(encoded);
    }
    // One line however many words are left out, and none of their texts.
    if (leftOut.tooLong + leftOut.unwritable + leftOut.unpronounceable + std::size_t(pastTheLength) > 0) {
        log().notice("custom words left out of the prompt: %ld too long to be a name, %ld cannot be written in the "
                     "recognizer's dictionary, %ld with no pronunciation made, %ld past the prompt's length",
                     leftOut.tooLong, leftOut.unwritable, leftOut.unpronounceable, pastTheLength);
    }
    // Words the tokenizer could give no tokens make no prompt.
    if (tokens.empty()) {
        return std::nullopt;
    }
    return tokens;
}

platform::DecodingOptions WhisperTranscriber::decodingOptions(const QString& model,
                                                              std::optional<std::vector<int>> promptTokens)
{
    platform::DecodingOptions options;
    options.verbose = false;
    options.task = platform::DecodingTask::transcribe;
    options.language = model.endsWith(QLatin1String(".en")) ? std::optional<QString>(QStringLiteral("en"))
                                                              : std::nullopt;
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 5;
    options.sampleLength = sampleLength;
    options.topK = 5;
    options.usePrefillPrompt = true;
    options.detectLanguage = std::nullopt;
    options.skipSpecialTokens = true;
    options.withoutTimestamps = true;
    options.wordTimestamps = false;
    options.maxInitialTimestamp = std::nullopt;
    options.maxWindowSeek = std::nullopt;
    options.clipTimestamps = {};
    options.windowClipTime = 1.0f;
    options.promptTokens = std::move(promptTokens);
    options.prefixTokens = std::nullopt;
    options.suppressBlank = false;
    options.suppressTokens = std::nullopt;
    options.compressionRatioThreshold = 2.4f;
    options.logProbThreshold = -1.0f;
    options.firstTokenLogProbThreshold = -1.5f;
    options.noSpeechThreshold = std::nullopt;
    options.concurrentWorkerCount = std::nullopt;
    options.chunkingStrategy = std::nullopt;
    return options;
}

QString WhisperTranscriber::transcribeWindow(const WindowDecoding& decoding, std::span<const float> window)
{
    const QString first = decodeOnce(*decoding.pipeline, window, firstOptions(decoding));
    LongTakeTranscription::WindowText text = finishWindow(decoding, window, first);
    if (text.log) {
        text.log();
    }
    return text.text;
}
