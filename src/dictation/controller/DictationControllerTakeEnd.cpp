// The end of a take: stop, hold while the model loads, the speech checks, the kept take, the
// transcription, the hallucination drop, the replacements, statistics and history, the
// insertion and its notice, and the media step that closes every finished take.

#include "dictation/controller/DictationController.h"

#include "core/KibError.h"
#include "core/SpeechChecks.h"
#include "dictation/controller/DictationControllerLog.h"
#include "dictation/controller/ModelLibrary.h"
#include "hud/Notices.h"
#include "input/TextInserter.h"
#include "media/MediaControl.h"
#include "platform/Async.h"
#include "platform/Workspace.h"
#include "speech/MicrophoneCapture.h"
#include "speech/VocabularyStore.h"
#include "speech/WhisperTranscriber.h"

#include <QThreadPool>

namespace {

// Every take comes from the capture, so its rate is the capture's.
constexpr int kSampleRate = static_cast<int>(MicrophoneCapture::sampleRate);
constexpr double kShortestTake = 0.35;
constexpr double kSpeechForRetry = 1.0;
constexpr size_t kLongestKeptTake = 9'600'000;
// A take up to a minute is copied for retry on the main thread; a copy of a longer one would
// hold it up for more than a frame.
constexpr size_t kCopiedOnMainAtMost = 960'000;

const QString kNothingHeard = QStringLiteral("Nothing heard");
const QString kCopied = QStringLiteral("Copied");
const QString kCopiedNotTrusted = QStringLiteral("Copied. Allow Accessibility to paste automatically.");

// The whole milliseconds from the press to an instant; -1 when either is missing or out of order.
long millisecondsSince(quint64 begin, quint64 instant)
{
    if (begin == 0 || instant == 0 || instant < begin) {
        return -1;
    }
    return static_cast<long>((instant - begin) / 1'000'000);
}

}  // namespace

RecordedApp DictationController::frontmostRecordedApp() const
{
    const auto app = services_.workspace.frontmostApplication();
    if (!app) {
        return {};
    }
    // Compared by identifier only, as optional texts: both missing also means this application.
    if (app->bundleIdentifier == services_.workspace.currentBundleIdentifier()) {
        return {};
    }
    return RecordedApp::fromRaw(app->localizedName.value_or(QString()), app->bundleIdentifier.value_or(QString()));
}

QCoro::Task<void> DictationController::stopAndTranscribe()
{
    if (!status_.is(KibStatus::Kind::listening) || isStopping_) {
        co_return;
    }
    clearHoldState();
    isStopping_ = true;
    const RecordedApp app = frontmostRecordedApp();
    const MicrophoneCapture::Readings readings = capture_->readings();
    std::vector<float> samples = capture_->stop();
    std::shared_ptr<WhisperTranscriber::LiveTake> live = std::move(liveTake_);
    logTakeMetrics(readings.engineStartedAt,
                   readings.firstAudioAt == 0 ? std::nullopt : std::optional(readings.firstAudioAt),
                   readings.leadRMS(), static_cast<double>(samples.size()) / kSampleRate);

    if (!modelReady_) {
        live.reset();
        heldSamples_ = std::move(samples);
        heldApp_ = app;
        setStatus(KibStatus::transcribing(QStringLiteral("Loading model…")), true);
        isStopping_ = false;
        // After a failed load nothing is loading, and nothing would ever finish this take: it
        // starts the load of the selected model, whose end transcribes it or drops it with the
        // load's error text. A running switch is left to finish on its own.
        if (!modelPhase_ && !library_->switchName()) {
            (void)loadSelectedModel();
        }
        co_return;
    }
    const int stop = ++stopGeneration_;
    const QPointer<DictationController> self(this);
    co_await transcribeTake(std::move(samples), app, capture_->speechChecks(), std::move(live));
    // The flag may belong to a later take by now (its media step can outlast the gate).
    if (self && self->stopGeneration_ == stop) {
        self->isStopping_ = false;
    }
}

void DictationController::logTakeMetrics(quint64 engineStartedAt, std::optional<quint64> firstAudioAt, double leadRMS,
                                         double seconds)
{
    const quint64 begin = pressedAt_;
    pressedAt_ = 0;
    hotkeyLog().notice(
        "take audio seconds=%.1f pressToEngineMs=%ld pressToFirstAudioMs=%ld leadRMS=%.4f device=%{public}s", seconds,
        millisecondsSince(begin, engineStartedAt), firstAudioAt ? millisecondsSince(begin, *firstAudioAt) : -1L,
        leadRMS, listeningDeviceLabel_);
}

std::vector<float> DictationController::stopCaptureWithoutTranscription()
{
    liveTake_.reset();
    return capture_->stop();
}

void DictationController::keepLastTake(const std::vector<float>& samples, const RecordedApp& app)
{
    if (samples.empty() || samples.size() > kLongestKeptTake) {
        return;
    }
    keepCopiedTake(std::vector<float>(samples), app);
}

void DictationController::keepCopiedTake(std::vector<float> copy, const RecordedApp& app)
{
    if (lastTake_ && lastTake_->samples.size() > kCopiedOnMainAtMost) {
        // Giving back tens of megabytes takes the main thread several frames.
        QThreadPool::globalInstance()->start([released = std::move(lastTake_->samples)] {});
    }
    lastTake_ = KeptTake{std::move(copy), app};
    publish(canRetryLastTake_, true, &DictationController::canRetryLastTakeChanged);
}

QCoro::Task<void> DictationController::keepLastTakeOffMain(const std::vector<float>& samples, RecordedApp app)
{
    if (samples.size() <= kCopiedOnMainAtMost || samples.size() > kLongestKeptTake) {
        keepLastTake(samples, app);
        co_return;
    }
    const QPointer<DictationController> self(this);
    // Awaited as a named object: GCC 12 destroys a temporary awaiter's captures twice.
    auto copying = platform::onWorker(services_.clock, [&samples] { return samples; });
    std::vector<float> copy = co_await copying;
    if (self) {
        keepCopiedTake(std::move(copy), app);
    }
}

QStringList DictationController::promptWords() const
{
    // Made once a list: a take hands the words over at its start and at its end, and handed the
    // same list the transcriber tells at once that the prompt it kept still holds, however long
    // the vocabulary. A list held here is never changed in place, so it is the words' list until
    // that is replaced.
    if (!promptWordsFrom_.isSharedWith(vocabularyWords_)) {
        QStringList words;
        words.reserve(vocabularyWords_.size());
        for (const VocabularyWord& word : vocabularyWords_) {
            words.append(word.text);
        }
        promptWordsFrom_ = vocabularyWords_;
        promptWords_ = std::move(words);
    }
    return promptWords_;
}

QCoro::Task<std::optional<QString>> DictationController::applyReplacements(QString text)
{
    // The worker gets its own copy of the list: an edit meanwhile applies to the next take.
    auto replacing = platform::onWorker(services_.clock, [text = std::move(text), rules = vocabularyReplacements_] {
        return VocabularyStore::applyReplacements(text, rules);
    });
    QString replaced = co_await replacing;
    if (replaced.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return replaced;
}

void DictationController::showQuietNotice(const QString& text)
{
    const int identifier = ++quietNoticeID_;
    setStatus(KibStatus::notice(text), true);
    clearQuietNoticeLater(identifier);
}

QCoro::Task<void> DictationController::transcribeTake(std::vector<float> samples, RecordedApp app,
                                                     std::optional<RunningSpeechChecks> checks,
                                                     std::shared_ptr<WhisperTranscriber::LiveTake> live)
{
    if (!checks) {
        checks.emplace(kSampleRate);
        checks->add(samples);
    }
    TakeMeasure take;
    take.generation = takeGeneration_;
    take.seconds = static_cast<double>(samples.size()) / kSampleRate;
    take.speech = checks->voicedDuration().seconds;
    const bool retryable = take.speech >= kSpeechForRetry;

    // A retry hands over the kept take's samples; a take these checks turn away is kept again
    // as it was, for the Retry its notice still offers.
    const auto giveBackRetriedTake = [this, &samples] {
        if (lastTake_ && lastTake_->samples.empty()) {
            lastTake_->samples = std::move(samples);
        }
    };
    if (take.seconds < kShortestTake) {
        giveBackRetriedTake();
        const QString text = KibError::emptyTranscript().errorDescription();
        logDiscard(DiscardReason::tooShort, take.seconds, take.speech);
        setStatus(KibStatus::error(text), true);
        takeNotice_->show(text, false, noticeAnchor());
        co_await resumeMediaThenAskConsent();
        co_return;
    }
    if (!checks->hasSignal()) {
        giveBackRetriedTake();
        logDiscard(DiscardReason::noSpeechEnergy, take.seconds, take.speech);
        co_await endWithNothingHeard(retryable);
        co_return;
    }

    take.rms = checks->rootMeanSquare();
    // The status first: a long take is copied for retry off the main thread meanwhile.
    setStatus(KibStatus::transcribing(QStringLiteral("Transcribing…")), true);
    const QPointer<DictationController> self(this);
    co_await keepLastTakeOffMain(samples, app);
    if (!self) {
        co_return;
    }
    std::optional<QString> text;
    QString failure;
    try {
        text = co_await transcriber_->transcribe(std::move(samples), modelName_, promptWords(), std::move(live));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self) {
        co_return;
    }
    if (text) {
        co_await handleTranscript(*text, app, take);
    } else {
        co_await handleTranscriptionFailure(failure, take);
    }
}

QCoro::Task<void> DictationController::handleTranscript(QString text, RecordedApp app, TakeMeasure take)
{
    if (takeGeneration_ != take.generation) {
        logDiscard(DiscardReason::arrivedAfterAbandon, take.seconds, take.speech);
        co_return;
    }
    const bool retryable = take.speech >= kSpeechForRetry;
    if (text.isEmpty()) {
        logDiscard(DiscardReason::emptyTranscript, take.seconds, take.speech);
        co_await endWithNothingHeard(retryable);
        co_return;
    }
    if (isHallucination(text) && !keepsStockPhrase(take.rms, take.seconds)) {
        logDiscard(DiscardReason::stockPhrase, take.seconds, take.speech);
        co_await endWithNothingHeard(retryable);
        co_return;
    }
    const QPointer<DictationController> self(this);
    const std::optional<QString> replaced = co_await applyReplacements(text);
    if (!self) {
        co_return;
    }
    if (takeGeneration_ != take.generation) {
        logDiscard(DiscardReason::arrivedAfterAbandon, take.seconds, take.speech);
        co_return;
    }
    if (!replaced) {
        logDiscard(DiscardReason::emptyAfterReplacements, take.seconds, take.speech);
        co_await endWithNothingHeard(retryable);
        co_return;
    }

    publish(lastTranscript_, *replaced, &DictationController::lastTranscriptChanged);
    recordStats(*replaced, take.seconds);
    appendHistory(*replaced, app.name, app.bundleID, take.seconds);
    const InsertionOutcome outcome = co_await services_.inserter.insertIntoTarget(*replaced);
    if (!self) {
        co_return;
    }
    co_await handlePasteOutcome(outcome, *replaced);
}

QCoro::Task<void> DictationController::endWithNothingHeard(bool retryable)
{
    showQuietNotice(kNothingHeard);
    takeNotice_->show(kNothingHeard, retryable && canRetryLastTake_, noticeAnchor());
    co_await resumeMediaThenAskConsent();
}

QCoro::Task<void> DictationController::handlePasteOutcome(InsertionOutcome outcome, QString text)
{
    switch (outcome) {
    case InsertionOutcome::pasted:
        setStatus(KibStatus::idle(), true);
        break;
    case InsertionOutcome::copied:
        showQuietNotice(kCopied);
        takeNotice_->show(kCopied, false, noticeAnchor());
        break;
    case InsertionOutcome::copiedTargetChanged:
        recoveredNotice_->show(text, noticeAnchor());
        setStatus(KibStatus::idle(), true);
        break;
    case InsertionOutcome::copiedNotTrusted:
        showQuietNotice(kCopiedNotTrusted);
        takeNotice_->show(kCopiedNotTrusted, false, noticeAnchor());
        break;
    }
    refreshPermissions();
    co_await resumeMediaThenAskConsent();
}

QCoro::Task<void> DictationController::handleTranscriptionFailure(QString description, TakeMeasure take)
{
    if (takeGeneration_ != take.generation) {
        logDiscard(DiscardReason::arrivedAfterAbandon, take.seconds, take.speech);
        co_return;
    }
    logDiscard(DiscardReason::transcribeFailed, take.seconds, take.speech);
    setStatus(KibStatus::error(description), true);
    takeNotice_->show(QStringLiteral("Transcription failed."), canRetryLastTake_, noticeAnchor());
    co_await resumeMediaThenAskConsent();
}

QCoro::Task<void> DictationController::resumeMediaThenAskConsent()
{
    const QPointer<DictationController> self(this);
    if (media_->isHolding()) {
        isResumingMedia_ = true;
        armGateWatchdog();
        const int resume = ++mediaResumeID_;
        co_await media_->resumeIfWePaused(true);
        if (!self) {
            co_return;
        }
        if (mediaResumeID_ == resume) {
            isResumingMedia_ = false;
        }
    }
    if (!services_.runningUnderTests) {
        media_->askConsentIfNeeded(runningApplicationTest());
    }
}

std::function<bool(const QString&)> DictationController::runningApplicationTest() const
{
    // Media control's own check: it knows how its targets show on this desktop (their players on
    // the session bus, their processes), which their windows do not tell; it is asked from media
    // control's prompt worker.
    return media_->isApplicationRunning();
}
