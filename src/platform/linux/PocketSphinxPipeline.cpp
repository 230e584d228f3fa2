#include "platform/linux/PocketSphinxPipeline.h"

#include "platform/Log.h"
#include "platform/NamedThread.h"
#include "platform/linux/DictationTextForm.h"
#include "platform/linux/PocketSphinxLibraryLog.h"
#include "platform/linux/PocketSphinxModelLayout.h"
#include "platform/linux/PocketSphinxVocabulary.h"

#include <QDir>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>

static_assert(std::is_same_v<mfcc_t, float>, "the library is expected in its floating-point build");

namespace platform::linux_ {

namespace {

QString partPath(const QString& folder, const char* part, const char* name = nullptr)
{
    QString path = QDir(folder).filePath(QString::fromUtf8(part));
    if (name != nullptr) {
        path += QLatin1Char('/') + QString::fromUtf8(name);
    }
    return path;
}

void requireWholeFolder(const QString& folder)
{
    for (const PocketSphinxModelFile& file : pocketSphinxModelFiles) {
        if (!QFileInfo(partPath(folder, file.part, file.name)).isFile()) {
            throw SpeechPackageError(QStringLiteral("The speech model in “%1” is incomplete: “%2/%3” is missing.")
                                         .arg(QDir(folder).dirName(), QString::fromUtf8(file.part),
                                              QString::fromUtf8(file.name)));
        }
    }
}

// PocketSphinx takes 16-bit samples; floats from 16-bit sources come back exactly.
std::vector<std::int16_t> toPcm16(std::span<const float> samples)
{
    std::vector<std::int16_t> pcm(samples.size());
    std::transform(samples.begin(), samples.end(), pcm.begin(), [](float value) {
        if (!std::isfinite(value)) {
            return std::int16_t{0};
        }
        const float scaled = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
        return static_cast<std::int16_t>(std::lrintf(scaled));
    });
    return pcm;
}

const Logger& log()
{
    static const Logger logger("models");
    return logger;
}

[[noreturn]] void failDecoding()
{
    throw SpeechPackageError(QStringLiteral("The speech recognizer could not process the audio."));
}

// Each decoder holds a whole copy of the model and its search, about 90 MiB while it decodes a
// long take's chunk. With three, a 10-minute file peaks at about 400 MiB, well under two and a
// half times what a lone decoder takes for it; a fourth took it to 480 MiB, and eight to 830,
// for a few seconds less on the file.
constexpr int mostDecoders = 3;

int defaultDecoderCount()
{
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, mostDecoders);
}

// One decoder with a front end of its own: the stream computes the cepstra itself, so that it
// can take their mean, and hands the decoder normalised cepstra only.
struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    fe_t* frontEnd = nullptr;
    // The vocabulary its second search was built for, if any; kept so that the next window of
    // the same vocabulary need not build it again.
    std::shared_ptr<const VocabularyBias> vocabulary;
    // How many of the vocabulary's added words its dictionary holds.
    std::size_t dictionaryExtent = 0;

    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (frontEnd != nullptr) {
            fe_free(frontEnd);
        }
        if (decoder != nullptr) {
            ps_free(decoder);
        }
        if (config != nullptr) {
            cmd_ln_free_r(config);
        }
    }
};

// A decoder carries state from one utterance into the next (its first frames are scored from
// the last frames of the one before), and a fresh decoder finds no words in cepstra handed
// over piece by piece until it has decoded one whole utterance. So before every window the
// decoder decodes the same short utterance of silent frames: each window then starts from the
// same state, whatever the decoder did before.
void resetDecoder(Decoder& decoder)
{
    constexpr std::size_t silentFrames = 50;
    const auto width = static_cast<std::size_t>(fe_get_output_size(decoder.frontEnd));
    std::vector<mfcc_t> silent(silentFrames * width, 0.0f);
    std::vector<mfcc_t*> rows(silentFrames);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = silent.data() + i * width;
    }
    if (ps_start_utt(decoder.decoder) < 0 ||
        ps_process_cep(decoder.decoder, rows.data(), static_cast<int>(rows.size()), FALSE, TRUE) < 0 ||
        ps_end_utt(decoder.decoder) < 0) {
        failDecoding();
    }
    // Handing over no cepstra "without search" switches the decoder's feature buffer to
    // growing: piece by piece it would otherwise wrap around, and the search loses count of
    // its frames where it does.
    mfcc_t** none = nullptr;
    ps_process_cep(decoder.decoder, none, 0, TRUE, FALSE);
}

constexpr const char* plainSearch = "_default";
constexpr const char* vocabularySearch = "vocabulary";

// A window of a transcription with custom words is searched with a second search of the
// decoder, over the decoder's own language model interpolated with a small model of the words
// (the words the model lacks enter the decoder's dictionary); every other window with the
// decoder's first search, which is never changed. So a plain window decodes exactly as it would
// have without any vocabulary, and one transcription's words never reach another's windows.
// Building the second search costs about as much as a decoder's search does, so it is kept for
// the next window of the same words.
void useVocabulary(Decoder& decoder, const std::shared_ptr<const VocabularyBias>& bias)
{
    ps_decoder_t* ps = decoder.decoder;
    if (!bias) {
        if (ps_set_search(ps, plainSearch) < 0) {
            failDecoding();
        }
        return;
    }
    // Another transcription with the same words finds the search it needs.
    if (!decoder.vocabulary || decoder.vocabulary->tokens != bias->tokens) {
        if (ps_set_search(ps, plainSearch) < 0) {
            failDecoding();
        }
        if (decoder.vocabulary) {
            ps_unset_search(ps, vocabularySearch);
            decoder.vocabulary.reset();
        }
        // A dictionary word the plain search's model does not have stays out of its search, so
        // the added words change nothing there.
        if (bias->dictionaryExtent > decoder.dictionaryExtent) {
            const QByteArray path = bias->dictionaryPath.toUtf8();
            if (ps_load_dict(ps, path.constData(), nullptr, nullptr) < 0) {
                failDecoding();
            }
            decoder.dictionaryExtent = bias->dictionaryExtent;
        }
        ngram_model_t* plainModels = ps_get_lm(ps, plainSearch);
        const char* name = nullptr;
        ngram_model_set_iter_t* first = plainModels != nullptr ? ngram_model_set_iter(plainModels) : nullptr;
        ngram_model_t* own = first != nullptr ? ngram_model_set_iter_model(first, &name) : nullptr;
        if (first != nullptr) {
            ngram_model_set_iter_free(first);
        }
        const QByteArray wordsPath = bias->languageModelPath.toUtf8();
        ngram_model_t* words =
            own != nullptr ? ngram_model_read(decoder.config, wordsPath.constData(), NGRAM_ARPA, ps_get_logmath(ps))
                           : nullptr;
        if (words == nullptr) {
            failDecoding();
        }
        // The set holds its models itself.
        ngram_model_t* models[2] = {own, words};
        char ownName[] = "own";
        char wordsName[] = "words";
        char* names[2] = {ownName, wordsName};
        // The set adds the log of each weight to its models' scores, and those scores already
        // carry the language weight (the probability raised to it, 6.5 for this model) and the
        // insertion penalty, which each model took from the configuration when it was read. A
        // share given as it is acts as its root of that power, 0.002 as 0.38, 0.01 as 0.49 and
        // 0.99 as 1: the words came out about as likely as "the" whatever the share, and
        // swapping the shares changed little. Raised to the language weight, the shares act as
        // probabilities: a word scores ((1 - share) x its own probability)^lw + (share x the
        // words' probability)^lw, the interpolation itself for a word of only one of the models,
        // and a little less for a word of both.
        const double languageWeight = cmd_ln_float32_r(decoder.config, "-lw");
        const float32 weights[2] = {float32(std::pow(1.0 - double(bias->weight), languageWeight)),
                                    float32(std::pow(double(bias->weight), languageWeight))};
        ngram_model_t* mixed = ngram_model_set_init(decoder.config, models, names, weights, 2);
        ngram_model_free(words);
        if (mixed == nullptr) {
            failDecoding();
        }
        const int added = ps_set_lm(ps, vocabularySearch, mixed);
        ngram_model_free(mixed);  // the search holds it
        if (added < 0) {
            failDecoding();
        }
        decoder.vocabulary = bias;
    }
    if (ps_set_search(ps, vocabularySearch) < 0) {
        failDecoding();
    }
}

// The front end keeps its estimate of the background noise from one utterance to the next;
// a window's cepstra must not depend on the windows before it, so each gets a new one.
void freshFrontEnd(Decoder& decoder)
{
    fe_t* made = fe_init_auto_r(decoder.config);
    if (made == nullptr) {
        failDecoding();
    }
    fe_free(decoder.frontEnd);
    decoder.frontEnd = made;
}

}  // namespace

// Every decoder of a pipeline. The first is made with the pipeline and lives as long as it does;
// the others are made when windows are decoded side by side, up to the limit, and kept from one
// window to the next while work holds the pool or a window is being decoded. Once neither is
// left they are freed on a thread of their own and the memory they took is handed back to the
// system, so that a long file's or a long take's decoders do not stay in the process after it.
class PocketSphinxPipeline::DecoderPool : public std::enable_shared_from_this<DecoderPool> {
public:
    DecoderPool(const QString& variantFolder, int limit) : limit_(limit)
    {
        acoustic_ = partPath(variantFolder, acousticPart).toUtf8();
        features_ = partPath(variantFolder, featuresPart, featuresFile).toUtf8();
        languageModel_ = partPath(variantFolder, languagePart, languageModelFile).toUtf8();
        dictionary_ = partPath(variantFolder, languagePart, dictionaryFile).toUtf8();
        name_ = QDir(variantFolder).dirName();
        idle_.push_back(make());  // fails here when the model cannot be loaded
        primary_ = idle_.back().get();
        made_ = 1;
    }

    int limit() const { return limit_; }

    int made() const
    {
        const std::lock_guard lock(mutex_);
        return made_;
    }

    std::unique_ptr<Decoder> acquire()
    {
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [this] { return !idle_.empty() || made_ < limit_; });
            ++lent_;
            if (!idle_.empty()) {
                // The primary decoder first: the others are the ones to give back.
                auto chosen = std::find_if(idle_.begin(), idle_.end(),
                                           [this](const std::unique_ptr<Decoder>& d) { return d.get() == primary_; });
                if (chosen == idle_.end()) {
                    chosen = idle_.end() - 1;
                }
                std::unique_ptr<Decoder> decoder = std::move(*chosen);
                idle_.erase(chosen);
                return decoder;
            }
            ++made_;
        }
        try {
            return make();
        } catch (...) {
            {
                const std::lock_guard lock(mutex_);
                --made_;
                --lent_;
            }
            freed_.notify_one();
            giveBackWhenQuiet();
            throw;
        }
    }

    void release(std::unique_ptr<Decoder> decoder)
    {
        {
            const std::lock_guard lock(mutex_);
            idle_.push_back(std::move(decoder));
            --lent_;
        }
        freed_.notify_one();
        giveBackWhenQuiet();
    }

    std::shared_ptr<void> hold()
    {
        {
            const std::lock_guard lock(mutex_);
            ++holds_;
        }
        return std::shared_ptr<void>(this, [self = shared_from_this()](void*) {
            {
                const std::lock_guard lock(self->mutex_);
                --self->holds_;
            }
            self->giveBackWhenQuiet();
        });
    }

private:
    // Called after every change that may leave the pool quiet. The freeing runs elsewhere: the
    // last holder may be the main thread, and freeing decoders and trimming the heap take a
    // while.
    void giveBackWhenQuiet()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!quiet() || giving_) {
                return;
            }
            giving_ = true;
        }
        NamedThread::detach(QStringLiteral("speech-decoders-release"), QByteArrayLiteral("decoders-free"),
                            [self = shared_from_this()] { self->giveBackSpare(); });
    }

    void giveBackSpare()
    {
        std::vector<std::unique_ptr<Decoder>> spare;
        {
            const std::lock_guard lock(mutex_);
            giving_ = false;
            if (!quiet()) {
                return;  // new work came meanwhile: it may use them
            }
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (it->get() == primary_) {
                    ++it;
                } else {
                    spare.push_back(std::move(*it));
                    it = idle_.erase(it);
                    --made_;
                }
            }
        }
        spare.clear();
        // The decoders' memory was spread over the arenas of the threads that made and used
        // them; freed, most of it would stay mapped in the process.
        ::malloc_trim(0);
    }

    // Nothing holds the pool, no window is being decoded, and there is more than the primary.
    bool quiet() const { return holds_ == 0 && lent_ == 0 && idle_.size() > 1; }

    std::unique_ptr<Decoder> make() const
    {
        auto made = std::make_unique<Decoder>();
        // Every path is given, so nothing is looked up in the installed model folder. The search
        // keeps to its first (tree) pass: on the shipped recordings of read speech the flat
        // second pass and the lattice rescoring cost about a fifth of the time and made more
        // word errors, not fewer. Measured on the same recordings, alone and joined into
        // half-minute takes, at most 3,000 active models a frame and a narrower word beam took a
        // third off the time and no word more was wrong (1,500 or 2,000 models, a narrower
        // model beam, frame skipping and fewer Gaussians each made more errors).
        made->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic_.constData(), "-featparams",
                                   features_.constData(), "-lm", languageModel_.constData(), "-dict",
                                   dictionary_.constData(), "-fwdflat", "no", "-bestpath", "no", "-maxhmmpf",
                                   "3000", "-wbeam", "1e-20", nullptr);
        made->decoder = made->config != nullptr ? ps_init(made->config) : nullptr;
        made->frontEnd = made->decoder != nullptr ? fe_init_auto_r(made->config) : nullptr;
        if (made->frontEnd == nullptr) {
            throw SpeechPackageError(QStringLiteral("The speech model in “%1” could not be loaded.").arg(name_));
        }
        // The stream normalises the cepstra itself (see the header).
        ps_get_feat(made->decoder)->cmn = CMN_NONE;
        resetDecoder(*made);
        return made;
    }

    int limit_;
    QByteArray acoustic_;
    QByteArray features_;
    QByteArray languageModel_;
    QByteArray dictionary_;
    QString name_;

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Decoder>> idle_;
    const Decoder* primary_ = nullptr;
    int made_ = 0;
    int lent_ = 0;
    int holds_ = 0;
    bool giving_ = false;
};

namespace {

constexpr std::size_t cepstraBlock = 100;

// Each frame's cepstra are taken less their mean over the frames from 3 s before it to 2 s after
// it, or as many of those as the window has. The mean over the whole window, which the model was
// trained with, would hold the search until the window's end; on the shipped recordings, alone
// and joined into half-minute windows, these spans made no more word errors than it did (the mean
// of everything up to 2 s ahead, or spans of 3 or 8 s, made more).
constexpr double meanLookaheadSeconds = 2.0;
constexpr double meanSpanSeconds = 5.0;

class PocketSphinxStream final : public SpeechStream {
public:
    PocketSphinxStream(std::shared_ptr<PocketSphinxPipeline::DecoderPool> pool,
                       std::shared_ptr<const VocabularyBias> bias)
        : pool_(std::move(pool)), bias_(std::move(bias)), decoder_(pool_->acquire())
    {
        const double framesPerSecond = cmd_ln_int32_r(decoder_->config, "-frate");
        lookahead_ = static_cast<std::size_t>(meanLookaheadSeconds * framesPerSecond);
        span_ = static_cast<std::size_t>(meanSpanSeconds * framesPerSecond);
        width_ = static_cast<std::size_t>(fe_get_output_size(decoder_->frontEnd));
        sum_.assign(width_, 0.0f);
        mean_.assign(width_, 0.0f);
        try {
            useVocabulary(*decoder_, bias_);
            resetDecoder(*decoder_);
            freshFrontEnd(*decoder_);
        } catch (...) {
            giveBack();
            throw;
        }
        if (fe_start_utt(decoder_->frontEnd) < 0 || ps_start_utt(decoder_->decoder) < 0) {
            giveBack();
            failDecoding();
        }
    }

    ~PocketSphinxStream() override { giveBack(); }

    PocketSphinxStream(const PocketSphinxStream&) = delete;
    PocketSphinxStream& operator=(const PocketSphinxStream&) = delete;

    void feed(std::span<const float> samples) override
    {
        requireOpen();
        const std::vector<std::int16_t> pcm = toPcm16(samples);
        const std::int16_t* next = pcm.data();
        std::size_t left = pcm.size();
        while (left > 0) {
            std::int32_t expected = 0;
            std::size_t asked = left;
            fe_process_frames(decoder_->frontEnd, nullptr, &asked, nullptr, &expected, nullptr);
            const std::size_t before = left;
            const std::size_t written =
                appendFrames(static_cast<std::size_t>(std::max(0, expected)) + 1,
                             [&](mfcc_t** rows, std::int32_t* count) {
                                 return fe_process_frames(decoder_->frontEnd, &next, &left, rows, count, nullptr);
                             });
            if (left == before && written == 0) {
                break;  // the front end takes nothing more; never spin
            }
        }
        searchSettled();
    }

    std::vector<TranscriptionResult> finish() override
    {
        requireOpen();
        appendFrames(1, [&](mfcc_t** rows, std::int32_t* count) {
            return fe_end_utt(decoder_->frontEnd, rows[0], count);
        });
        normalizeFrames(true);
        decodeFrames(normalized_);
        open_ = false;
        if (ps_end_utt(decoder_->decoder) < 0) {
            giveBack();
            failDecoding();
        }
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder_->decoder, &score);
        const QString words = hypothesis != nullptr ? QString::fromUtf8(hypothesis) : QString();
        TranscriptionResult result{DictationTextForm::shared().apply(spelled(words))};
        giveBack();
        return {result};
    }

private:
    QString spelled(const QString& words) const { return bias_ ? bias_->spelled(words) : words; }

    void requireOpen() const
    {
        if (!open_ || !decoder_) {
            failDecoding();
        }
    }

    // Lets the front end write up to room frames and keeps what it wrote.
    template <typename Write>
    std::size_t appendFrames(std::size_t room, Write write)
    {
        const std::size_t first = cepstra_.size();
        cepstra_.resize(first + room * width_);
        std::vector<mfcc_t*> rows(room);
        for (std::size_t i = 0; i < room; ++i) {
            rows[i] = cepstra_.data() + first + i * width_;
        }
        std::int32_t written = static_cast<std::int32_t>(room);
        if (write(rows.data(), &written) < 0) {
            cepstra_.resize(first);
            failDecoding();
        }
        const auto kept = static_cast<std::size_t>(std::clamp<std::int32_t>(written, 0, static_cast<std::int32_t>(room)));
        cepstra_.resize(first + kept * width_);
        return kept;
    }

    std::size_t frames() const { return cepstra_.size() / width_; }

    // The library's own rule for the mean: frames of negative energy do not count.
    void count(std::size_t frame)
    {
        const mfcc_t* row = cepstra_.data() + frame * width_;
        raw_.insert(raw_.end(), row, row + width_);
        if (row[0] < 0) {
            return;
        }
        for (std::size_t i = 0; i < width_; ++i) {
            sum_[i] += row[i];
        }
        ++energetic_;
    }

    void uncount(std::size_t frame)
    {
        const mfcc_t* row = raw_.data() + frame * width_;
        if (row[0] < 0) {
            return;
        }
        for (std::size_t i = 0; i < width_; ++i) {
            sum_[i] -= row[i];
        }
        --energetic_;
    }

    void takeMean()
    {
        for (std::size_t i = 0; i < width_; ++i) {
            // No frame with energy: nothing to subtract (the library would divide by zero).
            mean_[i] = energetic_ > 0 ? sum_[i] / static_cast<float>(energetic_) : 0.0f;
        }
    }

    void normalize(std::size_t frame)
    {
        mfcc_t* row = cepstra_.data() + frame * width_;
        for (std::size_t i = 0; i < width_; ++i) {
            row[i] -= mean_[i];
        }
    }

    // A frame is normalised by the mean of the frames up to the lookahead after it; at the
    // window's end the last frames by the mean up to the end.
    void normalizeFrames(bool end)
    {
        const std::size_t available = frames();
        while (normalized_ < available && (end || normalized_ + lookahead_ < available)) {
            const std::size_t through = std::min(available, normalized_ + lookahead_ + 1);
            for (; counted_ < through; ++counted_) {
                count(counted_);
            }
            for (; uncounted_ + span_ < counted_; ++uncounted_) {
                uncount(uncounted_);
            }
            takeMean();
            normalize(normalized_);
            ++normalized_;
        }
    }

    // Searched once a whole block is normalised.
    void searchSettled()
    {
        normalizeFrames(false);
        decodeFrames(normalized_ - normalized_ % cepstraBlock);
    }

    // Hands the normalised frames up to `to` to the search, a second at a time.
    void decodeFrames(std::size_t to)
    {
        while (decoded_ < to) {
            const std::size_t block = std::min(cepstraBlock, to - decoded_);
            std::vector<mfcc_t*> rows(block);
            for (std::size_t i = 0; i < block; ++i) {
                rows[i] = cepstra_.data() + (decoded_ + i) * width_;
            }
            if (ps_process_cep(decoder_->decoder, rows.data(), static_cast<int>(block), FALSE, FALSE) < 0) {
                failDecoding();
            }
            decoded_ += block;
        }
    }

    void giveBack()
    {
        if (!decoder_) {
            return;
        }
        if (open_) {
            ps_end_utt(decoder_->decoder);  // an abandoned window: the next one starts clean
            open_ = false;
        }
        if (bias_) {
            ps_set_search(decoder_->decoder, plainSearch);  // an idle decoder is a plain one
        }
        pool_->release(std::move(decoder_));
    }

    std::shared_ptr<PocketSphinxPipeline::DecoderPool> pool_;
    std::shared_ptr<const VocabularyBias> bias_;
    std::unique_ptr<Decoder> decoder_;
    bool open_ = true;
    std::size_t lookahead_ = 0;
    std::size_t span_ = 0;
    std::vector<mfcc_t> raw_;
    std::size_t uncounted_ = 0;
    std::size_t width_ = 0;
    std::vector<mfcc_t> cepstra_;
    std::vector<float> sum_;
    std::vector<float> mean_;
    std::size_t energetic_ = 0;
    std::size_t counted_ = 0;
    std::size_t normalized_ = 0;
    std::size_t decoded_ = 0;
};

}  // namespace

PocketSphinxPipeline::PocketSphinxPipeline(const QString& variantFolder, int decoders)
{
    routePocketSphinxLog();
    requireWholeFolder(variantFolder);
    pool_ = std::make_shared<DecoderPool>(variantFolder, decoders > 0 ? decoders : defaultDecoderCount());
    vocabulary_ = std::make_unique<PocketSphinxVocabulary>(partPath(variantFolder, languagePart, dictionaryFile));
}

PocketSphinxPipeline::~PocketSphinxPipeline() = default;

int PocketSphinxPipeline::concurrentWindows() const
{
    return pool_->limit();
}

std::shared_ptr<void> PocketSphinxPipeline::holdWindowDecoders()
{
    return pool_->hold();
}

int PocketSphinxPipeline::decoders() const
{
    return pool_->made();
}

const SpeechTokenizer* PocketSphinxPipeline::tokenizer() const
{
    return vocabulary_.get();
}

std::unique_ptr<SpeechStream> PocketSphinxPipeline::startStream(const DecodingOptions& options)
{
    std::shared_ptr<const VocabularyBias> bias;
    if (options.promptTokens) {
        // The words are a help, not a condition: a temporary folder that is full or gone still
        // leaves the take its plain text.
        try {
            bias = vocabulary_->biasFor(*options.promptTokens);
        } catch (const SpeechPackageError& error) {
            if (!biasFailureLogged_.exchange(true)) {
                log().error("custom words are left out of the decoding: %{public}s", error.message());
            }
        }
    }
    return std::make_unique<PocketSphinxStream>(pool_, std::move(bias));
}

std::vector<TranscriptionResult> PocketSphinxPipeline::transcribe(std::span<const float> samples,
                                                                  const DecodingOptions& options)
{
    if (samples.empty()) {
        return {TranscriptionResult{}};
    }
    const std::unique_ptr<SpeechStream> stream = startStream(options);
    stream->feed(samples);
    return stream->finish();
}

}  // namespace platform::linux_
