#pragma once

#include "core/ModelLoadPhase.h"
#include "platform/Cancellation.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SpeechPackage.h"
#include "speech/LiveTakeTranscription.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// Owns the one speech pipeline: finds model variants on disk, downloads and loads them within
// a time limit, transcribes samples with the user's vocabulary as prompt, and cleans the text.
// The name is the interface's, not the engine's: on Linux the pipeline is served by
// PocketSphinx with Debian's US-English model (platform/linux/PocketSphinxSpeechPackage), whose
// tokens are words: the prompt makes the recognizer more ready to hear the vocabulary's words.
//
// Its state (the pipeline, the loaded variant, the load generation) lives on the main thread's
// queue: every coroutine here is started and resumes on the main thread, and all waiting on
// the speech package happens on worker threads. The folder rules and the clean-up are static
// and safe from any thread.
class WhisperTranscriber {
public:
    // Both may be called from any thread.
    using ProgressCallback = std::function<void(double)>;
    using PhaseCallback = std::function<void(ModelLoadPhase)>;
    using PipelineOperation =
        std::function<std::shared_ptr<platform::SpeechPipeline>(const platform::CancelFlag& cancel)>;

    // The hub repository whose variants the package fetches, as account "/" name.
    static const QString modelRepository;
    // A load (download included) that takes this long fails.
    static constexpr double modelLoadLimitSeconds = 240.0;

    // modelsBase: where the models live; none means the "huggingface" folder inside the
    // application-support folder.
    WhisperTranscriber(platform::SpeechPackage& package, platform::Clock& clock,
                       std::optional<QString> modelsBase = std::nullopt);

    WhisperTranscriber(const WhisperTranscriber&) = delete;
    WhisperTranscriber& operator=(const WhisperTranscriber&) = delete;

    // Loads the variant (downloading it first when no complete folder exists) and installs
    // its pipeline unless a later load started meanwhile. Throws KibError::modelLoadTimedOut,
    // platform::CancellationError when overtaken, and the package's errors unchanged.
    QCoro::Task<void> load(QString model, ProgressCallback progress = {}, PhaseCallback phase = {});
    // Fetches the variant's files when they are not on disk; loads nothing.
    QCoro::Task<void> download(QString model, ProgressCallback progress = {});
    // The prompt tokens of a vocabulary, worked out on a thread of their own: making the
    // pronunciations of new words takes a while, and no take may wait for them on the main
    // thread. Letting go of it never waits; a preparation nobody holds any more still finishes
    // on its thread.
    class PreparedPrompt {
    public:
        // Blocks until they are worked out, so never on the main thread; rethrows what working
        // them out threw.
        std::optional<std::vector<int>> tokens() const;
        // Whether working them out ended with an error. Does not wait.
        bool failed() const;

        void fill(std::optional<std::vector<int>> tokens, std::exception_ptr error);

    private:
        mutable std::mutex mutex_;
        mutable std::condition_variable ready_;
        bool done_ = false;
        std::optional<std::vector<int>> tokens_;
        std::exception_ptr error_;
    };

    // A take being decoded while it is recorded, with what its decoding was bound to.
    struct LiveTake {
        std::shared_ptr<LiveTakeTranscription> decoding;
        std::shared_ptr<platform::SpeechPipeline> pipeline;
        QString model;
        std::shared_ptr<const PreparedPrompt> prompt;
        // The decoders its windows need stay from one window to the next while the take lasts.
        std::shared_ptr<void> windowDecoders;
        // The take's next samples; any thread.
        void append(std::span<const float> samples) { decoding->append(samples); }
    };
    // The cleaned transcript of 16 kHz mono samples; loads the variant first when another one
    // (or none) is loaded. Throws what a load throws, KibError::modelNotReady, and the
    // package's errors.
    // live: the take as decoded while it was recorded (beginLiveTake); used when the take, the
    // variant, the pipeline and the prompt are still those it began with, else dropped.
    QCoro::Task<QString> transcribe(std::vector<float> samples, QString model, QStringList vocabulary,
                                    std::shared_ptr<LiveTake> live = nullptr);
    // A take that starts decoding while it is recorded, or null when the variant is not the
    // loaded one. Returns at once: its windows wait for the vocabulary's prompt before their
    // first decoding, so that all of them are decoded with it. Dropping it abandons its decoding.
    std::shared_ptr<LiveTake> beginLiveTake(const QString& model, const QStringList& vocabulary);
    // The prompt of the vocabulary with the loaded pipeline, kept while the pipeline and the
    // vocabulary stay the same, or started on a thread of its own. Returns at once.
    std::shared_ptr<const PreparedPrompt> preparePrompt(const QStringList& vocabulary);
    // The vocabulary as prompt tokens of the loaded pipeline's tokenizer, or none. Blocks while
    // pronunciations are made: not for the main thread. The words left out are logged in one
    // line, counted by why, without their texts.
    std::optional<std::vector<int>> promptTokens(const QStringList& vocabulary) const;
    // The same with the given tokenizer.
    static std::optional<std::vector<int>> promptTokens(const platform::SpeechTokenizer& tokenizer,
                                                        const QStringList& vocabulary);

    // Runs the operation on a worker thread against a deadline on the clock. Past the
    // deadline the operation is cancelled and, once it has ended, KibError::modelLoadTimedOut
    // is thrown; otherwise its pipeline or its error comes back.
    QCoro::Task<std::shared_ptr<platform::SpeechPipeline>> withTimeout(double seconds, PipelineOperation operation);
    // Hands a package progress report on as a fraction in 0...1; drops non-finite ones.
    static void reportDownloadProgress(const platform::DownloadProgress& progress, const ProgressCallback& callback);

    // What one transcription fixes for all of its windows.
    struct WindowDecoding {
        std::shared_ptr<platform::SpeechPipeline> pipeline;
        std::optional<std::vector<int>> promptTokens;
        platform::DecodingOptions prompted;
        platform::DecodingOptions plain;
    };
    // The decoding options of a transcription with the variant; prompt tokens given for the
    // prompted set, none for the plain one.
    static platform::DecodingOptions decodingOptions(const QString& model,
                                                     std::optional<std::vector<int>> promptTokens);
    // Transcribes one window, decoding it again without the vocabulary when the prompt seems
    // to have derailed the model. Blocks; runs off the main thread.
    static QString transcribeWindow(const WindowDecoding& decoding, std::span<const float> window);
    // The same in two halves, for a window whose first decoding is fed as its audio comes;
    // its log line is written when the take's pass reaches the window.
    static LiveTakeTranscription::Window windowHalves(WindowDecoding decoding);
    // The same for a take whose prompt may still be worked out: the first window to need it
    // waits for it, and every window is decoded with the same tokens.
    static LiveTakeTranscription::Window windowHalves(std::shared_ptr<platform::SpeechPipeline> pipeline,
                                                      const QString& model,
                                                      std::shared_ptr<const PreparedPrompt> prompt);

    static QString cleanTranscript(const QString& text);

    // Model folders. base: the models base folder.
    static QString defaultModelsBaseFolder();
    static QString repositoryFolder(const QString& base);
    // With a package, a complete folder counts only while the package finds it intact: a
    // damaged download then counts as not downloaded and is downloaded again. Without one, the
    // three parts alone decide.
    static std::optional<QString> findLocalModelFolder(const std::optional<QString>& base, const QString& model,
                                                       const platform::SpeechPackage* package = nullptr);
    static bool isCompleteModelFolder(const QString& folder);
    static QStringList modelFolderCandidates(const QString& model);
    static QString hubCacheFolder(const QString& base);
    static QString tokenizerRepo(const QString& model);

    static const platform::Logger& log();

    const platform::SpeechPackage& package() const { return package_; }
    // The models base folder this transcriber uses.
    QString modelsBaseFolder() const;
    const std::optional<QString>& loadedModel() const { return loadedModel_; }
    const std::shared_ptr<platform::SpeechPipeline>& pipeline() const { return pipe_; }
    int loadID() const { return loadID_; }

private:
    platform::SpeechPackage& package_;
    platform::Clock& clock_;
    std::optional<QString> modelsBase_;

    std::shared_ptr<platform::SpeechPipeline> pipe_;
    std::optional<QString> loadedModel_;
    int loadID_ = 0;

    // The last prompt: a take asks for it at its start and again at its end, and the
    // vocabulary seldom changes between takes.
    struct KeptPrompt {
        std::weak_ptr<platform::SpeechPipeline> pipeline;
        QStringList vocabulary;
        std::shared_ptr<const PreparedPrompt> prompt;
    };
    std::optional<KeptPrompt> keptPrompt_;
};
