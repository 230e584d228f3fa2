/*
 * Plays a speech package whose downloads, pipelines and transcriptions follow scripts. Each
 * package call records its request and copies the current script under the lock, then works from
 * the copy unlocked, so a call held at a gate blocks neither the getters nor a change of script
 * for later calls. A pipeline likewise logs a transcription before it waits or throws, so failed
 * calls count too. Its gate, error and hook are read without the lock and must be set beforehand.
 */
#include "RecordingSpeechPackage.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

void TestGate::open()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the change between its
        // check and its sleep. Nothing closes the gate again, so later calls pass at once.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool TestGate::isOpen() const
{
    std::lock_guard lock(mutex_);
    return open_;
}

bool TestGate::waitUntilReached(int calls, double realSecondsLimit)
{
    // Counts arrivals since the gate was made, not since the last wait: after one call has been
    // seen, waiting for the next needs calls = 2. Returns false when the limit runs out first.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(realSecondsLimit),
                             [&] { return reached_ >= calls; });
}

int TestGate::reachedCount() const
{
    std::lock_guard lock(mutex_);
    return reached_;
}

bool TestGate::pass(const platform::CancelFlag* cancel)
{
    std::unique_lock lock(mutex_);
    // Arrivals count even at an open gate, and the notify wakes waitUntilReached, which sleeps on
    // the same condition variable.
    ++reached_;
    changed_.notify_all();
    // The cancel flag has no way to wake us, so look at it a few times a second.
    while (!open_) {
        // Looked at only while the gate is closed, so an open gate lets even a cancelled call
        // through with true.
        if (cancel && cancel->isCancelled()) {
            return false;
        }
        // The wait gives up the mutex while it sleeps, which is what lets open and the test's
        // queries get in.
        changed_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<int> FakeTokenizer::encode(const QString& text) const
{
    {
        // The lock ends before the encoder runs, so an encoder may itself call encodedTexts
        // without deadlock.
        std::lock_guard lock(mutex_);
        encoded_ << text;
    }
    if (encoder) {
        return encoder(text);
    }
    // "ab" gives 97, 98; a character outside the basic plane gives two tokens, one per surrogate.
    std::vector<int> tokens;
    for (const QChar c : text) {
        tokens.push_back(c.unicode());
    }
    return tokens;
}

std::optional<std::vector<int>> FakeTokenizer::encodeAppendedUpTo(const std::vector<int>& prompt, const QString& text,
                                                                  std::size_t, WordsLeftOut&) const
{
    if (!appends) {
        return std::nullopt;
    }
    // After a non-empty prompt, "hi" is encoded as ", hi", giving 44, 32, 104, 105, and the record
    // holds that joined text. The size limit is not applied.
    return encode((prompt.empty() ? QStringLiteral(" ") : QStringLiteral(", ")) + text);
}

QStringList FakeTokenizer::encodedTexts() const
{
    std::lock_guard lock(mutex_);
    return encoded_;
}

std::shared_ptr<void> RecordingSpeechPipeline::holdWindowDecoders()
{
    ++windowDecoderHolds_;
    // The pointer owns nothing: its deleter only lowers the count when the last copy goes. It uses
    // this pipeline, which must therefore outlive its holds.
    return std::shared_ptr<void>(this, [this](void*) { --windowDecoderHolds_; });
}

std::vector<platform::TranscriptionResult> RecordingSpeechPipeline::transcribe(
    std::span<const float> samples, const platform::DecodingOptions& options)
{
    {
        std::lock_guard lock(mutex_);
        // The samples are copied because a span does not own its data, and the test reads them
        // after the call.
        calls_.append(Call{std::vector<float>(samples.begin(), samples.end()), options});
    }
    if (gate) {
        gate->pass();
    }
    if (error) {
        throw platform::SpeechPackageError(*error);
    }
    if (hook) {
        return hook(samples, options);
    }
    QStringList texts;
    {
        std::lock_guard lock(mutex_);
        if (!replies_.isEmpty()) {
            texts = replies_.takeFirst();
        }
    }
    std::vector<platform::TranscriptionResult> results;
    for (const QString& text : texts) {
        results.push_back({text});
    }
    return results;
}

void RecordingSpeechPipeline::queueReply(const QStringList& texts)
{
    std::lock_guard lock(mutex_);
    replies_.append(texts);
}

QList<RecordingSpeechPipeline::Call> RecordingSpeechPipeline::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

int RecordingSpeechPipeline::callCount() const
{
    std::lock_guard lock(mutex_);
    return int(calls_.size());
}

QString RecordingSpeechPackage::download(const platform::DownloadRequest& request,
                                         const platform::DownloadProgressCallback& progress,
                                         const platform::CancelFlag& cancel)
{
    DownloadScript script;
    qsizetype index = 0;
    {
        std::lock_guard lock(mutex_);
        // Request and cancel flag are appended under one lock, so this index fits both lists even
        // when downloads overlap.
        index = downloadRequests_.size();
        downloadRequests_.append(request);
        downloadsCancelled_.append(false);
        script = downloadScript_;
    }
    // Downloads may overlap, so each answers in its own slot.
    const auto answered = [&] {
        std::lock_guard lock(mutex_);
        downloadsCancelled_[index] = cancel.isCancelled();
    };
    for (const double fraction : script.progress) {
        if (progress) {
            progress(platform::DownloadProgress{fraction});
        }
    }
    if (script.gate && !script.gate->pass(&cancel)) {
        answered();
        throw platform::CancellationError();
    }
    if (script.hangUntilCancelled) {
        while (!cancel.isCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        answered();
        throw platform::CancellationError();
    }
    // Stored before the error or hook is tried, so a download that fails still has its answer on
    // record.
    answered();
    if (script.error) {
        throw platform::SpeechPackageError(*script.error);
    }
    if (script.hook) {
        return script.hook(request);
    }
    return writeCompleteVariantFolder(request.downloadBase, request.repository,
                                      QStringLiteral("openai_whisper-") + request.variant);
}

std::shared_ptr<platform::SpeechPipeline> RecordingSpeechPackage::createPipeline(
    const platform::PipelineConfiguration& configuration)
{
    PipelineScript script;
    {
        std::lock_guard lock(mutex_);
        // Recorded before the gate, so a test can inspect the configuration while creation is
        // held. A scripted error thus leaves a configuration without a pipeline.
        configurations_.append(configuration);
        script = pipelineScript_;
    }
    if (script.gate) {
        script.gate->pass();
    }
    if (script.error) {
        throw platform::SpeechPackageError(*script.error);
    }
    auto pipeline = std::make_shared<RecordingSpeechPipeline>(configuration);
    if (script.prepare) {
        script.prepare(*pipeline);
    }
    // Listed only after prepare has run, so a pipeline found through the getter already has its
    // script.
    std::lock_guard lock(mutex_);
    pipelines_.append(pipeline);
    return pipeline;
}

void RecordingSpeechPackage::setDownloadScript(DownloadScript script)
{
    std::lock_guard lock(mutex_);
    downloadScript_ = std::move(script);
}

void RecordingSpeechPackage::setPipelineScript(PipelineScript script)
{
    std::lock_guard lock(mutex_);
    pipelineScript_ = std::move(script);
}

QList<platform::DownloadRequest> RecordingSpeechPackage::downloadRequests() const
{
    std::lock_guard lock(mutex_);
    return downloadRequests_;
}

QList<bool> RecordingSpeechPackage::downloadsCancelled() const
{
    std::lock_guard lock(mutex_);
    return downloadsCancelled_;
}

QList<platform::PipelineConfiguration> RecordingSpeechPackage::pipelineConfigurations() const
{
    std::lock_guard lock(mutex_);
    return configurations_;
}

QList<std::shared_ptr<RecordingSpeechPipeline>> RecordingSpeechPackage::pipelines() const
{
    std::lock_guard lock(mutex_);
    return pipelines_;
}

QString RecordingSpeechPackage::writeCompleteVariantFolder(const QString& downloadBase, const QString& repository,
                                                           const QString& folderName)
{
    // Base "/b", repository "r/x" and folder "openai_whisper-tiny" give
    // "/b/models/r/x/openai_whisper-tiny".
    const QString folder = QDir(downloadBase).filePath(QStringLiteral("models/") + repository + u'/' + folderName);
    QDir().mkpath(folder);
    // The parts are empty directories; mkpath also succeeds on existing ones, so writing the same
    // variant twice is harmless.
    for (const char* part : {"MelSpectrogram", "AudioEncoder", "TextDecoder"}) {
        QDir(folder).mkpath(QString::fromLatin1(part) + QStringLiteral(".mlmodelc"));
    }
    return folder;
}
