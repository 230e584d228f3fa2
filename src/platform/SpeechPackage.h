#pragma once

// The on-device speech-recognition package: fetching a model variant into the models folder,
// making a pipeline from a variant folder, transcribing 16 kHz mono samples, and the
// pipeline's optional tokenizer.
//
// Every operation blocks until it is done and may run for seconds to minutes, so callers run
// them on worker threads, never on the main thread. An implementation accepts every value of
// these records; one that cannot honour an option ignores it and says so in its own header.

#include "platform/Cancellation.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// A failure of the package or of its model hub; the message is shown to the user as it is.
class SpeechPackageError : public std::runtime_error {
public:
    explicit SpeechPackageError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A variant folder whose files no longer match what the package downloaded into it. Loading
// it was refused; downloading the variant again repairs it.
class DamagedModelError : public SpeechPackageError {
public:
    using SpeechPackageError::SpeechPackageError;
};

// What a download reports while it runs: the fraction of the variant already in place.
struct DownloadProgress {
    double fractionCompleted = 0.0;
};

using DownloadProgressCallback = std::function<void(const DownloadProgress&)>;

struct DownloadRequest {
    QString variant;
    // The models base folder; the package lays out its repositories under "models" inside it.
    QString downloadBase;
    // The repository as account "/" name.
    QString repository;
    bool useBackgroundSession = false;
    std::optional<QString> accessToken;
    // None: the package's own default hub address.
    std::optional<QString> endpoint;
};

enum class PackageLogLevel { debug, info, error, none };

// How to make a pipeline. The package's replaceable components, compute options and audio
// input options are never given by this program, so the package's defaults always apply and
// they have no fields here.
struct PipelineConfiguration {
    QString model;
    QString downloadBase;
    // The path of the variant folder whose model parts are loaded.
    QString modelFolder;
    QString tokenizerFolder;
    std::optional<QString> modelRepository;
    std::optional<QString> modelToken;
    std::optional<QString> modelEndpoint;
    bool verbose = false;
    PackageLogLevel logLevel = PackageLogLevel::error;
    bool prewarm = false;
    bool load = true;
    bool download = false;
    bool useBackgroundDownloadSession = false;
};

enum class DecodingTask { transcribe, translate };
enum class ChunkingStrategy { voiceActivity };

// Every decoding option of one transcription call. The values here are neutral; callers set
// each one they mean.
struct DecodingOptions {
    bool verbose = false;
    DecodingTask task = DecodingTask::transcribe;
    std::optional<QString> language;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.0f;
    int temperatureFallbackCount = 0;
    // Tokens decoded per window at most.
    int sampleLength = 0;
    int topK = 0;
    bool usePrefillPrompt = false;
    std::optional<bool> detectLanguage;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp;
    std::optional<int> maxWindowSeek;
    std::vector<float> clipTimestamps;
    float windowClipTime = 0.0f;
    std::optional<std::vector<int>> promptTokens;
    std::optional<std::vector<int>> prefixTokens;
    bool suppressBlank = false;
    std::optional<std::vector<int>> suppressTokens;
    std::optional<float> compressionRatioThreshold;
    std::optional<float> logProbThreshold;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold;
    std::optional<int> concurrentWorkerCount;
    // None: the package does not cut the audio itself.
    std::optional<ChunkingStrategy> chunkingStrategy;
};

struct TranscriptionResult {
    QString text;
};

// Called from any thread, also while its pipeline transcribes.
class SpeechTokenizer {
public:
    virtual ~SpeechTokenizer() = default;
    virtual std::vector<int> encode(const QString& text) const = 0;
    // Identifiers at or above this are special tokens (markers, languages, timestamps).
    virtual int specialTokenBegin() const = 0;
    // The same for a caller that only needs to know whether the text has enough tokens: the
    // encoding may end once it holds that many, for a tokenizer whose new words cost time to
    // work out.
    virtual std::vector<int> encodeUpTo(const QString& text, std::size_t enough) const
    {
        (void)enough;
        return encode(text);
    }

    // How many words of a text got no token, by why; added to by a tokenizer that can tell.
    struct WordsLeftOut {
        // Longer than any name.
        std::size_t tooLong = 0;
        // In characters the recognizer's dictionary cannot hold.
        std::size_t unwritable = 0;
        // No pronunciation could be made for it.
        std::size_t unpronounceable = 0;

        WordsLeftOut& operator+=(const WordsLeftOut& more)
        {
            tooLong += more.tooLong;
            unwritable += more.unwritable;
            unpronounceable += more.unpronounceable;
            return *this;
        }
    };
    // For a tokenizer whose tokens each stand for a word, so that the encoding of a prompt of
    // entries joined by ", " is the entries' own encodings one after another, with a separator
    // between two that give tokens: what follows `prompt`, the whole encoding of a prompt, in
    // the encoding of that prompt followed by ", " and the text (of a space and the text when
    // `prompt` is empty), cut as encodeUpTo cuts the whole. Worked out without the prompt's
    // text, so a prompt that grows by one entry at a time costs each entry once, however long
    // the entries before it. Empty when the text adds no token. The words of the text that get
    // no token are counted in leftOut. None (this default) from a tokenizer whose encoding of a
    // word depends on its neighbours: the caller then encodes the whole prompt. A tokenizer that
    // offers it writes no special tokens.
    virtual std::optional<std::vector<int>> encodeAppendedUpTo(const std::vector<int>& prompt, const QString& text,
                                                               std::size_t enough, WordsLeftOut& leftOut) const
    {
        (void)prompt;
        (void)text;
        (void)enough;
        (void)leftOut;
        return std::nullopt;
    }
};

// One window's audio handed over a piece at a time, as it is recorded. Used from one thread
// at a time. Dropping it unfinished abandons the window.
class SpeechStream {
public:
    virtual ~SpeechStream() = default;
    // May decode what it has been given so far before it returns. Throws SpeechPackageError.
    virtual void feed(std::span<const float> samples) = 0;
    // What transcribe gives for everything fed, however it was cut into pieces. Throws
    // SpeechPackageError; call once.
    virtual std::vector<TranscriptionResult> finish() = 0;
};

// A loaded model variant. Shared: a transcription keeps the pipeline it started with even
// when a newer one replaces it. Calls may come from several threads; an implementation that
// cannot decode concurrently serialises them.
class SpeechPipeline {
public:
    virtual ~SpeechPipeline() = default;

    // 16 kHz mono samples; no progress or segment callbacks. Throws SpeechPackageError.
    virtual std::vector<TranscriptionResult> transcribe(std::span<const float> samples,
                                                        const DecodingOptions& options) = 0;
    // A window decoded while its audio arrives. This default keeps the audio and transcribes
    // it at the end, which is right for an engine that needs the whole window first.
    virtual std::unique_ptr<SpeechStream> startStream(const DecodingOptions& options);
    // How many windows this pipeline decodes at the same time at best (1: one after another).
    virtual int concurrentWindows() const { return 1; }
    // Work of many windows (a take decoded while it is recorded, a long transcription) holds
    // this while it lasts: what the pipeline makes to decode windows side by side is then kept
    // from one window to the next, and given back once the last holder lets go. Null when the
    // pipeline keeps nothing of the kind.
    virtual std::shared_ptr<void> holdWindowDecoders() { return nullptr; }
    // May be null: the pipeline then takes no prompt tokens.
    virtual const SpeechTokenizer* tokenizer() const = 0;
};

class SpeechPackage {
public:
    virtual ~SpeechPackage() = default;

    // Fetches the variant into its folder directly inside downloadBase/"models"/repository
    // (a name containing the variant, preferably beginning with "openai") and returns that
    // folder's path. Progress is reported from any thread with fractions rising towards 1.
    // A cancelled download stops soon and throws CancellationError; a failed one throws
    // SpeechPackageError.
    virtual QString download(const DownloadRequest& request, const DownloadProgressCallback& progress,
                             const CancelFlag& cancel) = 0;

    // Loads the model parts from the configuration's model folder. Throws DamagedModelError when
    // the folder's files differ from what the package downloaded into it (nothing is loaded),
    // and SpeechPackageError when a part cannot be loaded.
    virtual std::shared_ptr<SpeechPipeline> createPipeline(const PipelineConfiguration& configuration) = 0;

    // Whether a variant folder still holds every file the package downloaded into it, each at
    // the size it was written. A cheap test (no file is read) for the folder scans on the main
    // thread: a folder that fails it counts as not downloaded, so that it is downloaded again.
    virtual bool isIntactVariantFolder(const QString& folder) const = 0;
};

}  // namespace platform
