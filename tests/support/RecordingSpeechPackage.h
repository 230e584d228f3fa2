#pragma once

#include "platform/SpeechPackage.h"

#include <QList>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// A point where a call of a double waits until the test opens it. The call runs on a worker
// thread; the test sees it arrive with waitUntilReached and lets it go with open.
class TestGate {
public:
    void open();
    bool isOpen() const;
    // Test side: waits (real time, up to the limit) until this many calls have reached the gate.
    bool waitUntilReached(int calls = 1, double realSecondsLimit = 20.0);
    int reachedCount() const;

    // Double side: waits until opened; returns false when the flag was cancelled first.
    bool pass(const platform::CancelFlag* cancel = nullptr);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int reached_ = 0;
};

// One token per UTF-16 code unit (its code) unless an encoder is given; records what it encoded.
class FakeTokenizer final : public platform::SpeechTokenizer {
public:
    explicit FakeTokenizer(int specialTokenBegin = 50257) : specialTokenBegin_(specialTokenBegin) {}

    std::vector<int> encode(const QString& text) const override;
    int specialTokenBegin() const override { return specialTokenBegin_; }
    // Only when it appends: the tokens of ", " and the text (of a space and the text after an
    // empty prompt), which follow the prompt's in the joined text's for one token a code unit.
    std::optional<std::vector<int>> encodeAppendedUpTo(const std::vector<int>& prompt, const QString& text,
                                                       std::size_t enough, WordsLeftOut& leftOut) const override;

    // Set before use.
    std::function<std::vector<int>(const QString&)> encoder;
    bool appends = false;

    QStringList encodedTexts() const;

private:
    int specialTokenBegin_;
    mutable std::mutex mutex_;
    mutable QStringList encoded_;
};

class RecordingSpeechPipeline final : public platform::SpeechPipeline {
public:
    struct Call {
        std::vector<float> samples;
        platform::DecodingOptions options;
    };

    explicit RecordingSpeechPipeline(platform::PipelineConfiguration configuration)
        : configuration_(std::move(configuration))
    {
    }

    std::vector<platform::TranscriptionResult> transcribe(std::span<const float> samples,
                                                          const platform::DecodingOptions& options) override;
    const platform::SpeechTokenizer* tokenizer() const override { return tokenizer_.get(); }
    std::shared_ptr<void> holdWindowDecoders() override;
    // How many holds of holdWindowDecoders are alive now.
    int windowDecoderHolds() const { return windowDecoderHolds_.load(); }

    // Script, set before the calls it is meant for. A call waits at the gate (if any), then
    // throws the error (if any), else answers with the hook (if any), else with the next
    // queued reply (each text one result), else with no results.
    std::shared_ptr<TestGate> gate;
    std::optional<QString> error;
    std::function<std::vector<platform::TranscriptionResult>(std::span<const float>,
                                                             const platform::DecodingOptions&)>
        hook;
    void queueReply(const QStringList& texts);
    void setTokenizer(std::shared_ptr<FakeTokenizer> tokenizer) { tokenizer_ = std::move(tokenizer); }

    const platform::PipelineConfiguration& configuration() const { return configuration_; }
    QList<Call> calls() const;
    int callCount() const;

private:
    platform::PipelineConfiguration configuration_;
    std::shared_ptr<FakeTokenizer> tokenizer_;
    mutable std::mutex mutex_;
    QList<QStringList> replies_;
    QList<Call> calls_;
    std::atomic<int> windowDecoderHolds_{0};
};

// The speech package for tests: scriptable per operation, recording every request.
class RecordingSpeechPackage final : public platform::SpeechPackage {
public:
    struct DownloadScript {
        // Reported in order before the download answers.
        QList<double> progress{};
        // Waited at after the progress; a cancel ends the wait with CancellationError.
        std::shared_ptr<TestGate> gate{};
        // Waits until cancelled, then throws CancellationError.
        bool hangUntilCancelled = false;
        std::optional<QString> error{};
        // Answers in place of the default, which writes a complete folder
        // "openai_whisper-<variant>" with the three model parts and returns it.
        std::function<QString(const platform::DownloadRequest&)> hook{};
    };

    struct PipelineScript {
        std::shared_ptr<TestGate> gate{};
        std::optional<QString> error{};
        // Runs on every pipeline made, before it is returned (to script its answers).
        std::function<void(RecordingSpeechPipeline&)> prepare{};
    };

    QString download(const platform::DownloadRequest& request,
                     const platform::DownloadProgressCallback& progress,
                     const platform::CancelFlag& cancel) override;
    std::shared_ptr<platform::SpeechPipeline> createPipeline(
        const platform::PipelineConfiguration& configuration) override;
    // Every folder is intact unless the test says otherwise.
    bool isIntactVariantFolder(const QString& folder) const override { return !damagedFolders.contains(folder); }
    QStringList damagedFolders;

    void setDownloadScript(DownloadScript script);
    void setPipelineScript(PipelineScript script);

    QList<platform::DownloadRequest> downloadRequests() const;
    // Whether each download's cancel flag was set when it answered.
    QList<bool> downloadsCancelled() const;
    QList<platform::PipelineConfiguration> pipelineConfigurations() const;
    QList<std::shared_ptr<RecordingSpeechPipeline>> pipelines() const;

    // Writes a complete variant folder as a download would; returns its path.
    static QString writeCompleteVariantFolder(const QString& downloadBase, const QString& repository,
                                              const QString& folderName);

private:
    mutable std::mutex mutex_;
    DownloadScript downloadScript_;
    PipelineScript pipelineScript_;
    QList<platform::DownloadRequest> downloadRequests_;
    QList<bool> downloadsCancelled_;
    QList<platform::PipelineConfiguration> configurations_;
    QList<std::shared_ptr<RecordingSpeechPipeline>> pipelines_;
};
