// "Transcribe File…": the second road to a transcript, from a file the user chooses, without
// microphone, pill, cues, media pausing or insertion into another application.

#include "core/SpeechSampleRate.h"
#include "dictation/controller/DictationController.h"

#include "core/SpeechChecks.h"
#include "dictation/controller/ForegroundWindows.h"
#include "dictation/controller/WeakTask.h"
#include "input/HotkeyMonitor.h"
#include "platform/Async.h"
#include "platform/BackgroundWork.h"
#include "platform/OpenPanel.h"
#include "platform/Pasteboard.h"
#include "speech/AudioFileDecoder.h"
#include "speech/WhisperTranscriber.h"

namespace {

constexpr double kSampleRate = kSpeechSampleRate;
const QString kDecoding = QStringLiteral("Decoding file…");
const QString kTranscribing = QStringLiteral("Transcribing file…");

bool allowsFileTranscription(const KibStatus& status)
{
    return status.is(KibStatus::Kind::error) || status.is(KibStatus::Kind::notice) ||
           status.is(KibStatus::Kind::idle);
}

// Decodes on a worker thread: the plain audio way first, then the way for any media file.
std::vector<float> decodeFile(platform::AudioFileReader& reader, const QString& path)
{
    const AudioFileDecoder decoder(reader);
    try {
        std::vector<float> samples = decoder.decodeAudioFile(path);
        if (!samples.empty()) {
            return samples;
        }
    } catch (...) {
        // The second way tells the user what is wrong with the file, if anything is.
    }
    return decoder.decodeAssetAudio(path);
}

// The file's samples with the measures the road needs of them, taken on the worker too: over the
// samples of a long file they take longer than a frame.
struct DecodedFile {
    std::vector<float> samples;
    bool signal = false;
    float level = 0;
};

DecodedFile decodeAndMeasureFile(platform::AudioFileReader& reader, const QString& path)
{
    DecodedFile decoded{decodeFile(reader, path)};
    decoded.signal = hasSignal(decoded.samples);
    decoded.level = rootMeanSquare(decoded.samples);
    return decoded;
}

}  // namespace

void DictationController::transcribeFile()
{
    if (!allowsFileTranscription(status_)) {
        return;
    }
    (void)runFileTranscription();
}

QCoro::Task<void> DictationController::runFileTranscription()
{
    if (!services_.openPanel || !services_.audioFiles) {
        co_return;
    }
    const RecordedApp app = frontmostRecordedApp();
    if (services_.foregroundWindows) {
        services_.foregroundWindows->enterForegroundWindow();
    }
    platform::OpenPanel::Request request;
    request.title = QStringLiteral("Transcribe File");
    request.prompt = QStringLiteral("Transcribe");
    request.message = QStringLiteral("Choose an audio or video file. It is transcribed on this computer.");
    // While the dialog is up its keys must not start a take.
    services_.hotkeys.unregisterToggleAndHold();
    const std::optional<QString> path = services_.openPanel->chooseFile(request);
    if (services_.foregroundWindows) {
        services_.foregroundWindows->leaveForegroundWindow();
    }
    registerHotkeys();
    // A quit ends the panel's own loop as well: the file chosen by then is not transcribed.
    if (!path || !allowsFileTranscription(status_) || platform::BackgroundWork::ending()) {
        co_return;
    }

    const QPointer<DictationController> self(this);
    const int begun = ++takesBegun_;
    setStatus(KibStatus::transcribing(kDecoding), true);
    // The file's outcome replaces the status and is delivered even after the transcription
    // watchdog gave up on it. Once a newer take (or file) has begun, the status, the clipboard
    // and the windows are that one's: the transcript then only goes into the records.
    const auto stillOurs = [self, begun] { return self && self->takesBegun_ == begun; };

    DecodedFile decoded;
    try {
        auto decoding = platform::onWorker(services_.clock, [reader = services_.audioFiles, file = *path] {
            return decodeAndMeasureFile(*reader, file);
        });
        decoded = co_await decoding;
    } catch (...) {
        // Stopped by a quit, the file has not failed.
        if (stillOurs() && !platform::BackgroundWork::ending()) {
            setStatus(KibStatus::error(describeError(std::current_exception())), true);
        }
        co_return;
    }
    if (!stillOurs()) {
        co_return;
    }
    if (!decoded.signal) {
        showNoSpeechFoundNotice();
        co_return;
    }

    setStatus(KibStatus::transcribing(kTranscribing), true);
    const double seconds = static_cast<double>(decoded.samples.size()) / kSampleRate;
    const float level = decoded.level;
    QString text;
    try {
        auto transcribing = transcriber_->transcribe(std::move(decoded.samples), modelName_, promptWords());
        text = co_await transcribing;
    } catch (...) {
        // Stopped by a quit, the file has not failed.
        if (stillOurs() && !platform::BackgroundWork::ending()) {
            setStatus(KibStatus::error(describeError(std::current_exception())), true);
        }
        co_return;
    }
    if (!self) {
        co_return;
    }
    if (text.isEmpty() || (isHallucination(text) && !keepsStockPhrase(level, seconds))) {
        if (stillOurs()) {
            showNoSpeechFoundNotice();
        }
        co_return;
    }
    const std::optional<QString> replaced = co_await applyReplacements(text);
    if (!self) {
        co_return;
    }
    const bool ours = stillOurs();
    if (!replaced || replaced->isEmpty()) {
        if (ours) {
            showNoSpeechFoundNotice();
        }
        co_return;
    }

    if (!ours) {
        // A take began meanwhile: keep the transcript in the records, but leave the status, the
        // clipboard and the windows to it.
        publish(lastTranscript_, *replaced, &DictationController::lastTranscriptChanged);
        recordStats(*replaced, seconds);
        (void)appendHistory(*replaced, app.name, app.bundleID, seconds);
        co_return;
    }
    if (services_.pasteboard) {
        services_.pasteboard->writeText(*replaced);
    }
    publish(lastTranscript_, *replaced, &DictationController::lastTranscriptChanged);
    recordStats(*replaced, seconds);
    const std::optional<HistoryEntry> entry = appendHistory(*replaced, app.name, app.bundleID, seconds);
    setStatus(KibStatus::idle(), true);
    if (entry) {
        publish(selectedHistoryID_, entry->id, &DictationController::selectedHistoryIDChanged);
        publish(mainSection_, MainWindowSection::history, &DictationController::mainSectionChanged);
        postWeakTask(self, services_.clock, &DictationController::showMainWindow);
        co_return;
    }
    if (services_.foregroundWindows) {
        services_.foregroundWindows->showTranscriptResult(*replaced);
    }
}

void DictationController::showNoSpeechFoundNotice()
{
    showQuietNotice(QStringLiteral("No speech found"));
}
