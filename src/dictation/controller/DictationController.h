#pragma once

#include "core/ModelLoadPhase.h"
#include "core/RecordedApp.h"
#include "core/SpeechChecks.h"
#include "dictation/controller/KibStatus.h"
#include "dictation/controller/MainWindowSection.h"
#include "dictation/controller/Publishing.h"
#include "dictation/history/HistoryEntry.h"
#include "dictation/history/HistoryRetention.h"
#include "dictation/stats/DictationStatsDocument.h"
#include "hud/CueChoice.h"
#include "hud/KeptTake.h"
#include "hud/RecordingWindowStyle.h"
#include "input/HotkeyChord.h"
#include "input/InsertionOutcome.h"
#include "platform/Clock.h"
#include "platform/MicrophoneAuthorization.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/ModelCatalog.h"
#include "speech/VocabularyReplacement.h"
#include "speech/VocabularyStore.h"
#include "speech/VocabularyWord.h"
#include "speech/WhisperTranscriber.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class AudioFileReader;
class NotificationCenter;
class OpenPanel;
class Pasteboard;
class UserDefaults;
class Workspace;
}  // namespace platform

class AudioInputMonitor;
class BrowserHintNotice;
class CueSounds;
class DictationRecords;
class ModelLibrary;
class ShortcutSettings;
class ForegroundWindows;
class HotkeyMonitor;
class HotkeyRecorder;
class ListeningHUD;
class MainWindowController;
class MediaControl;
class MicrophoneCapture;
class RecoveredDictationNotice;
class SetupWindowController;
class TakeNotice;
class TextInserter;
class WhisperTranscriber;

// What the dictation controller is built with: the runtime seams, the services of its
// neighbours, and a factory for each component it owns (called in construction order).
struct DictationControllerServices {
    platform::Clock& clock;
    platform::UserDefaults& defaults;
    platform::NotificationCenter& notifications;
    platform::MicrophoneAuthorization& microphone;
    platform::Workspace& workspace;
    HotkeyMonitor& hotkeys;
    TextInserter& inserter;
    SetupWindowController& setupWindow;
    MainWindowController& mainWindow;
    CueSounds& cues;
    // Under an automated test runner no chord is registered, the history is not pruned on a
    // timer, no window opens at launch and no consent is asked.
    bool runningUnderTests = false;

    // The folder of the three documents, created when missing.
    std::function<QString()> applicationSupportFolder = {};
    // The machine's input devices now.
    std::function<InputDeviceSnapshot()> currentInputDevices = {};

    std::function<std::unique_ptr<MicrophoneCapture>()> makeCapture = {};
    std::function<std::unique_ptr<MediaControl>()> makeMedia = {};
    std::function<std::unique_ptr<WhisperTranscriber>()> makeTranscriber = {};
    std::function<std::unique_ptr<ListeningHUD>()> makeHud = {};
    std::function<std::unique_ptr<RecoveredDictationNotice>()> makeRecoveredNotice = {};
    std::function<std::unique_ptr<TakeNotice>()> makeTakeNotice = {};
    std::function<std::unique_ptr<BrowserHintNotice>()> makeBrowserHint = {};
    std::function<std::unique_ptr<AudioInputMonitor>()> makeInputMonitor = {};

    // What the model-library, file, shortcut, history and setup actions use. Without one, the
    // action that needs it does nothing.
    platform::Pasteboard* pasteboard = nullptr;
    platform::OpenPanel* openPanel = nullptr;
    platform::AudioFileReader* audioFiles = nullptr;
    ForegroundWindows* foregroundWindows = nullptr;
    HotkeyRecorder* hotkeyRecorder = nullptr;
};

// Owns dictation: every take from the hotkey press to the pasted text, the dictation
// settings, the model state, the vocabulary, the history and the statistics. One instance,
// made on the main thread, living until the process ends. Views bind to its properties and
// call its actions; nothing here blocks the main thread.
class DictationController final : public QObject, public Publishing<DictationController> {
    Q_OBJECT
    Q_PROPERTY(KibStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastTranscript READ lastTranscript NOTIFY lastTranscriptChanged)
    Q_PROPERTY(bool canRetryLastTake READ canRetryLastTake NOTIFY canRetryLastTakeChanged)
    Q_PROPERTY(bool hotkeyRegistered READ hotkeyRegistered NOTIFY hotkeyRegisteredChanged)
    Q_PROPERTY(HotkeyChord hotkey READ hotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(std::optional<HotkeyChord> holdHotkey READ holdHotkey NOTIFY holdHotkeyChanged)
    Q_PROPERTY(bool holdHotkeyRegistered READ holdHotkeyRegistered NOTIFY holdHotkeyRegisteredChanged)
    Q_PROPERTY(HotkeyChord cancelHotkey READ cancelHotkey NOTIFY cancelHotkeyChanged)
    Q_PROPERTY(std::optional<QString> shortcutNotice READ shortcutNotice WRITE setShortcutNotice NOTIFY shortcutNoticeChanged)
    Q_PROPERTY(QList<VocabularyWord> vocabularyWords READ vocabularyWords NOTIFY vocabularyWordsChanged)
    Q_PROPERTY(QList<VocabularyReplacement> vocabularyReplacements READ vocabularyReplacements NOTIFY vocabularyReplacementsChanged)
    Q_PROPERTY(std::optional<QString> vocabularySaveError READ vocabularySaveError NOTIFY vocabularySaveErrorChanged)
    Q_PROPERTY(bool microphoneAuthorized READ microphoneAuthorized NOTIFY microphoneAuthorizedChanged)
    Q_PROPERTY(platform::MicrophoneAuthorizationStatus microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(bool microphoneRequestInFlight READ microphoneRequestInFlight NOTIFY microphoneRequestInFlightChanged)
    Q_PROPERTY(bool accessibilityTrusted READ accessibilityTrusted NOTIFY accessibilityTrustedChanged)
    Q_PROPERTY(bool modelReady READ modelReady NOTIFY modelReadyChanged)
    Q_PROPERTY(std::optional<ModelLoadPhase> modelPhase READ modelPhase NOTIFY modelPhaseChanged)
    Q_PROPERTY(std::optional<double> modelDownloadFraction READ modelDownloadFraction NOTIFY modelDownloadFractionChanged)
    Q_PROPERTY(bool setupComplete READ setupComplete NOTIFY setupCompleteChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelNameChanged)
    Q_PROPERTY(bool pauseMediaWhileDictating READ pauseMediaWhileDictating WRITE setPauseMediaWhileDictating NOTIFY pauseMediaWhileDictatingChanged)
    Q_PROPERTY(std::optional<QString> mediaControlNotice READ mediaControlNotice WRITE setMediaControlNotice NOTIFY mediaControlNoticeChanged)
    Q_PROPERTY(bool autoStopOnSilence READ autoStopOnSilence WRITE setAutoStopOnSilence NOTIFY autoStopOnSilenceChanged)
    Q_PROPERTY(CueChoice cueStart READ cueStart WRITE setCueStart NOTIFY cueStartChanged)
    Q_PROPERTY(CueChoice cueFinish READ cueFinish WRITE setCueFinish NOTIFY cueFinishChanged)
    Q_PROPERTY(RecordingWindowStyle recordingWindowStyle READ recordingWindowStyle WRITE setRecordingWindowStyle NOTIFY recordingWindowStyleChanged)
    Q_PROPERTY(QList<ModelCatalog::Item> modelLibrary READ modelLibrary NOTIFY modelLibraryChanged)
    Q_PROPERTY(std::optional<QString> libraryDownloadName READ libraryDownloadName NOTIFY libraryDownloadNameChanged)
    Q_PROPERTY(std::optional<double> libraryDownloadFraction READ libraryDownloadFraction NOTIFY libraryDownloadFractionChanged)
    Q_PROPERTY(std::optional<QString> modelSwitchName READ modelSwitchName NOTIFY modelSwitchNameChanged)
    Q_PROPERTY(std::optional<QString> modelLibraryNotice READ modelLibraryNotice NOTIFY modelLibraryNoticeChanged)
    Q_PROPERTY(InputDeviceSnapshot inputSnapshot READ inputSnapshot NOTIFY inputSnapshotChanged)
    Q_PROPERTY(std::optional<QString> savedInputUID READ savedInputUID WRITE setSavedInputUID NOTIFY savedInputUIDChanged)
    Q_PROPERTY(QList<HistoryEntry> history READ history NOTIFY historyChanged)
    Q_PROPERTY(bool historyEnabled READ historyEnabled WRITE setHistoryEnabled NOTIFY historyEnabledChanged)
    Q_PROPERTY(HistoryRetention historyRetention READ historyRetention WRITE setHistoryRetention NOTIFY historyRetentionChanged)
    Q_PROPERTY(std::optional<QString> historyNotice READ historyNotice NOTIFY historyNoticeChanged)
    Q_PROPERTY(std::optional<QUuid> selectedHistoryID READ selectedHistoryID WRITE setSelectedHistoryID NOTIFY selectedHistoryIDChanged)
    Q_PROPERTY(DictationStatsDocument lifetimeStats READ lifetimeStats NOTIFY lifetimeStatsChanged)
    Q_PROPERTY(int typingWordsPerMinute READ typingWordsPerMinute WRITE setTypingWordsPerMinute NOTIFY typingWordsPerMinuteChanged)
    Q_PROPERTY(MainWindowSection mainSection READ mainSection WRITE setMainSection NOTIFY mainSectionChanged)
    
public:
    // The silence after which a take stops by itself while autoStopOnSilence is on.
    static constexpr int silenceStopSeconds = 30;

    explicit DictationController(DictationControllerServices services, QObject* parent = nullptr);
    ~DictationController() override;

    // Published state.
    const KibStatus& status() const { return status_; }
    const QString& lastTranscript() const { return lastTranscript_; }
    bool canRetryLastTake() const { return canRetryLastTake_; }
    bool hotkeyRegistered() const;
    const HotkeyChord& hotkey() const;
    const std::optional<HotkeyChord>& holdHotkey() const;
    bool holdHotkeyRegistered() const;
    const HotkeyChord& cancelHotkey() const;
    const std::optional<QString>& shortcutNotice() const;
    const QList<VocabularyWord>& vocabularyWords() const { return vocabularyWords_; }
    const QList<VocabularyReplacement>& vocabularyReplacements() const { return vocabularyReplacements_; }
    // Why the last save of the vocabulary failed; none after a save that succeeded.
    const std::optional<QString>& vocabularySaveError() const { return vocabularySaveError_; }
    bool microphoneAuthorized() const { return microphoneAuthorized_; }
    platform::MicrophoneAuthorizationStatus microphoneStatus() const { return microphoneStatus_; }
    bool microphoneRequestInFlight() const { return microphoneRequestInFlight_; }
    bool accessibilityTrusted() const { return accessibilityTrusted_; }
    bool modelReady() const { return modelReady_; }
    const std::optional<ModelLoadPhase>& modelPhase() const { return modelPhase_; }
    const std::optional<double>& modelDownloadFraction() const { return modelDownloadFraction_; }
    bool setupComplete() const { return setupComplete_; }
    const QString& modelName() const { return modelName_; }
    bool pauseMediaWhileDictating() const { return pauseMediaWhileDictating_; }
    const std::optional<QString>& mediaControlNotice() const { return mediaControlNotice_; }
    bool autoStopOnSilence() const { return autoStopOnSilence_; }
    const CueChoice& cueStart() const { return cueStart_; }
    const CueChoice& cueFinish() const { return cueFinish_; }
    RecordingWindowStyle recordingWindowStyle() const { return recordingWindowStyle_; }
    const QList<ModelCatalog::Item>& modelLibrary() const;
    const std::optional<QString>& libraryDownloadName() const;
    const std::optional<double>& libraryDownloadFraction() const;
    const std::optional<QString>& modelSwitchName() const;
    const std::optional<QString>& modelLibraryNotice() const;
    const InputDeviceSnapshot& inputSnapshot() const { return inputSnapshot_; }
    const std::optional<QString>& savedInputUID() const { return savedInputUID_; }
    const QList<HistoryEntry>& history() const { return history_; }
    bool historyEnabled() const { return historyEnabled_; }
    HistoryRetention historyRetention() const { return historyRetention_; }
    const std::optional<QString>& historyNotice() const { return historyNotice_; }
    const std::optional<QUuid>& selectedHistoryID() const { return selectedHistoryID_; }
    const DictationStatsDocument& lifetimeStats() const { return lifetimeStats_; }
    int typingWordsPerMinute() const { return typingWordsPerMinute_; }
    MainWindowSection mainSection() const { return mainSection_; }

    // Settings: assigning one publishes it and runs its change handler.
    void setShortcutNotice(const std::optional<QString>& value);
    void setPauseMediaWhileDictating(bool value);
    void setMediaControlNotice(const std::optional<QString>& value);
    void setAutoStopOnSilence(bool value);
    void setCueStart(const CueChoice& value);
    void setCueFinish(const CueChoice& value);
    void setRecordingWindowStyle(RecordingWindowStyle value);
    void setSavedInputUID(const std::optional<QString>& value);
    void setHistoryEnabled(bool value);
    void setHistoryRetention(HistoryRetention value);
    void setSelectedHistoryID(const std::optional<QUuid>& value);
    void setTypingWordsPerMinute(int value);
    void setMainSection(MainWindowSection value);

    // The components the controller owns.
    MicrophoneCapture& capture() { return *capture_; }
    WhisperTranscriber& transcriber() { return *transcriber_; }
    ListeningHUD& hud() { return *hud_; }
    MediaControl& media() { return *media_; }
    TakeNotice& takeNotice() { return *takeNotice_; }
    BrowserHintNotice& browserHint() { return *browserHint_; }

    // The one status setter; every transition's side effects happen here. The flag says
    // whether leaving listening by this call plays the finish cue.
    void setStatus(const KibStatus& status, bool playFinishCue);

    // The completion of the settings' "allow media control"; safe from any thread.
    static void postMediaControlNotice(QPointer<DictationController> controller, platform::Clock& clock,
                                       std::optional<QString> text);
    static bool readAutoStopOnSilence(const platform::UserDefaults& defaults);

    // Presses: the toggle chord (and the menu's "Toggle Recording"), the hold-to-talk chord going
    // down and up, and the cancel chord or the pill's Cancel.
    void handleTogglePress();
    void handleHoldPress();
    void handleHoldRelease();
    void cancelTake();
    // Stops a listening take and carries it to its end (transcript, paste, notices, media).
    QCoro::Task<void> stopAndTranscribe();
    // The end of a take from its samples: checks, transcription, delivery and outcome.
    // checks: the take's speech checks when the capture summed them as it recorded; live: its
    // decoding while it was recorded.
    QCoro::Task<void> transcribeTake(std::vector<float> samples, RecordedApp app,
                                     std::optional<RunningSpeechChecks> checks = std::nullopt,
                                     std::shared_ptr<WhisperTranscriber::LiveTake> live = nullptr);
    // The application in front now, never this one.
    RecordedApp frontmostRecordedApp() const;

    // "Retry Last Take" and the take notice's Retry.
    void retryLastTake();
    bool canRetryNow() const;
    // The recovered-dictation notice's Insert.
    QCoro::Task<void> insertRecoveredDictation(QString text);
    void showBrowserHint(const QString& message);
    QCoro::Task<void> handleInputLost();
    void handleInputDevicesChanged();
    void refreshPermissions();

    // The application's quit and reopen.
    void handlePrepareForQuit();
    void handleRecoverOnReopen();

    void showSetupWindow();
    void showMainWindow();

    // Loads the model named by modelName; a newer load supersedes it. Never throws: the
    // outcome is published.
    QCoro::Task<void> loadSelectedModel();

    // The history and the statistics of delivered transcripts.
    std::optional<HistoryEntry> appendHistory(const QString& text, const std::optional<QString>& appName,
                                              const std::optional<QString>& appBundleID, double seconds);
    void recordStats(const QString& text, double seconds);
    void pruneHistory(const QDateTime& now);
    // How many entries a change to the retention would remove now; 0 for the one in force.
    int countEntriesRemovedByRetention(HistoryRetention retention, const QDateTime& now) const;
    // The wall-clock time of the controller's clock, for the views' calendar figures.
    QDateTime wallNow() const;

    // ---- Actions of the model library, file transcription, shortcuts, vocabulary, history,
    // ---- setup and devices (DictationControllerModelLibrary.cpp and the files after it).

    // "Set as Default", "Download" and "Delete" of the Models section.
    // Looks at the models on disk again.
    void refreshModelLibrary();
    void selectModel(const QString& name);
    void downloadModel(const QString& name);
    void deleteModel(const QString& name);

    // "Transcribe File…": choose a file, transcribe it, deliver the text.
    void transcribeFile();

    enum class ShortcutBinding { toggle, hold, cancel };
    // Opens the recorder for one shortcut; returns once its window has closed.
    void changeShortcut(ShortcutBinding binding);
    void changeToggleShortcut() { changeShortcut(ShortcutBinding::toggle); }
    void changeHoldShortcut() { changeShortcut(ShortcutBinding::hold); }
    void changeCancelShortcut() { changeShortcut(ShortcutBinding::cancel); }
    static std::optional<QString> saveRecordedShortcut(QPointer<DictationController> controller,
                                                       const HotkeyChord& chord, ShortcutBinding binding);
    // Each returns the text that refuses the chord, or none when it was stored. A hold chord
    // of none turns hold-to-talk off.
    std::optional<QString> setToggleHotkey(const HotkeyChord& chord);
    std::optional<QString> setHoldHotkey(const std::optional<HotkeyChord>& chord);
    std::optional<QString> setCancelHotkey(const HotkeyChord& chord);
    void registerHotkeys();

    void addVocabularyWord(const QString& text);
    void removeVocabularyWord(const QUuid& id);
    void addReplacement(const QString& from, const QString& to);
    void removeReplacement(const QUuid& id);
    // The Vocabulary section assigns edited lists, then saves.
    void setVocabularyWords(const QList<VocabularyWord>& words);
    void setVocabularyReplacements(const QList<VocabularyReplacement>& rules);
    void saveVocabulary();

    void copyHistoryEntry(const std::optional<QUuid>& id);
    void pasteHistoryEntryAgain(const std::optional<QUuid>& id);
    void deleteHistoryEntry(const std::optional<QUuid>& id);
    void clearHistory();

    // "Allow media control": clears the last outcome at once, asks media control for the
    // Automation consent and publishes its answer on the main thread.
    void allowMediaControl();

    void selectInputDevice(const QString& uid);
    void finishSetup();
    QCoro::Task<void> requestMicrophoneAccess();
    void reloadCueChoices(bool enabled);

signals:
    void statusChanged();
    void lastTranscriptChanged();
    void canRetryLastTakeChanged();
    void hotkeyRegisteredChanged();
    void hotkeyChanged();
    void holdHotkeyChanged();
    void holdHotkeyRegisteredChanged();
    void cancelHotkeyChanged();
    void shortcutNoticeChanged();
    void vocabularyWordsChanged();
    void vocabularyReplacementsChanged();
    void vocabularySaveErrorChanged();
    void microphoneAuthorizedChanged();
    void microphoneStatusChanged();
    void microphoneRequestInFlightChanged();
    void accessibilityTrustedChanged();
    void modelReadyChanged();
    void modelPhaseChanged();
    void modelDownloadFractionChanged();
    void setupCompleteChanged();
    void modelNameChanged();
    void pauseMediaWhileDictatingChanged();
    void mediaControlNoticeChanged();
    void autoStopOnSilenceChanged();
    void cueStartChanged();
    void cueFinishChanged();
    void recordingWindowStyleChanged();
    void modelLibraryChanged();
    void libraryDownloadNameChanged();
    void libraryDownloadFractionChanged();
    void modelSwitchNameChanged();
    void modelLibraryNoticeChanged();
    void inputSnapshotChanged();
    void savedInputUIDChanged();
    void historyChanged();
    void historyEnabledChanged();
    void historyRetentionChanged();
    void historyNoticeChanged();
    void selectedHistoryIDChanged();
    void lifetimeStatsChanged();
    void typingWordsPerMinuteChanged();
    void mainSectionChanged();

private:
    // Construction.
    void readSettings();
    void buildComponents();
    void loadChords();
    void wireCallbacks();
    void registerAndLoad();
    void openFirstWindow();

    // Settings handlers.
    void saveBoolSetting(const QString& key, bool value);
    void saveCueChoice(const CueChoice& choice, const QString& key);
    void applyRecordingWindowStyle(RecordingWindowStyle old);
    void applyTypingSpeed(int old);
    void recomputeStatsAtTypingSpeed();

    // Model load.
    bool isBusyForLoadStatus() const;
    void handleLoadPhase(ModelLoadPhase phase, int generation, const QString& name);
    void handleLoadProgress(double fraction, int generation);
    void handleModelLoadFailure(const QString& text);

    // Documents.
    void loadVocabulary();
    void loadHistory();
    void loadStats();
    void saveHistory();
    void applyHistoryRetention(HistoryRetention old);
    void startRetentionTimer();
    void refreshInputDevices();

    // Take start.
    enum class PressKind { toggle, hold };
    enum class PressIgnoredReason { busyListening, transcribing, starting, resuming };
    static const char* pressKindName(PressKind kind);
    QCoro::Task<void> startTake(PressKind kind);
    void startCapture(bool granted, int generation, PressKind kind);
    QCoro::Task<bool> microphoneAccessGranted();
    bool holdWasTap() const;
    void handleReleaseDuringStart();
    // A hold that ends while listening: a tap cancels, a longer hold stops and transcribes.
    void endHold(double heldSeconds);
    void logPressIgnored(PressIgnoredReason reason, PressKind kind);
    void playIgnoredPressFeedback();
    void clearHoldState();
    quint64 uptimeNanoseconds() const;

    // Listening.
    void enterListening();
    void leaveListening(bool playFinishCue, bool keepPill);
    void hidePill();
    void releaseCancelChord();
    void startLevelTimer();
    void stopLevelTimer();
    void levelTick();
    void checkSilence(const QList<float>& levels);
    void clearQuietNoticeLater(int noticeID);
    void clearHistoryNoticeLater(int noticeID);

    // Watchdogs and abandonment.
    void runGateWatchdog(int identifier);
    void armGateWatchdog();
    void resumeMediaAfterTake(bool settleBeforePlay);
    void enterTranscribing();
    void armTranscribeWatchdog(int identifier, double seconds);
    void runTranscribeWatchdog(int identifier);
    void abandonTake(const std::optional<QString>& message, DiscardReason reason);

    // Take end.
    void logTakeMetrics(quint64 engineStartedAt, std::optional<quint64> firstAudioAt, double leadRMS,
                        double seconds);
    void keepLastTake(const std::vector<float>& samples, const RecordedApp& app);
    void keepCopiedTake(std::vector<float> copy, const RecordedApp& app);
    QCoro::Task<void> keepLastTakeOffMain(const std::vector<float>& samples, RecordedApp app);
    // The capture stopped for a take that is not transcribed; its early decoding is dropped.
    std::vector<float> stopCaptureWithoutTranscription();
    QStringList promptWords() const;
    // The transcript after the replacement rules, or none when nothing is left; worked out off
    // the main thread, as a long transcript against a large vocabulary takes a while.
    QCoro::Task<std::optional<QString>> applyReplacements(QString text);
    // The take as the transcript's checks see it.
    struct TakeMeasure {
        double seconds = 0;
        double speech = 0;
        float rms = 0;
        int generation = 0;
    };
    QCoro::Task<void> handleTranscript(QString text, RecordedApp app, TakeMeasure take);
    QCoro::Task<void> handlePasteOutcome(InsertionOutcome outcome, QString text);
    QCoro::Task<void> handleTranscriptionFailure(QString description, TakeMeasure take);
    QCoro::Task<void> endWithNothingHeard(bool retryable);
    void showQuietNotice(const QString& text);
    QCoro::Task<void> resumeMediaThenAskConsent();
    std::function<bool(const QString&)> runningApplicationTest() const;

    QRect noticeAnchor() const;

    // Model library, file transcription and history actions.
    QString modelsFolder() const;
    QCoro::Task<void> runModelSwitch(QString name, int loadGenerationAtStart);
    QCoro::Task<void> runFileTranscription();
    void showNoSpeechFoundNotice();
    QCoro::Task<void> pasteHistoryEntry(HistoryEntry entry);
    void showHistoryNotice(const QString& text);

    DictationControllerServices services_;
    // The three chords and the Shortcuts section's notice; needed from the first setting read on.
    std::unique_ptr<ShortcutSettings> shortcuts_;

    // Published fields, in declaration order.
    KibStatus status_ = KibStatus::loading(QStringLiteral("Starting…"));
    QString lastTranscript_;
    bool canRetryLastTake_ = false;
    QList<VocabularyWord> vocabularyWords_;
    QList<VocabularyReplacement> vocabularyReplacements_;
    std::optional<QString> vocabularySaveError_;
    bool microphoneAuthorized_ = false;
    platform::MicrophoneAuthorizationStatus microphoneStatus_ = platform::MicrophoneAuthorizationStatus::notDetermined;
    bool microphoneRequestInFlight_ = false;
    bool accessibilityTrusted_ = false;
    bool modelReady_ = false;
    std::optional<ModelLoadPhase> modelPhase_;
    std::optional<double> modelDownloadFraction_;
    bool setupComplete_ = false;
    QString modelName_;
    bool pauseMediaWhileDictating_ = true;
    std::optional<QString> mediaControlNotice_;
    bool autoStopOnSilence_ = true;
    CueChoice cueStart_;
    CueChoice cueFinish_;
    RecordingWindowStyle recordingWindowStyle_ = RecordingWindowStyle::classic;
    InputDeviceSnapshot inputSnapshot_;
    std::optional<QString> savedInputUID_;
    QList<HistoryEntry> history_;
    bool historyEnabled_ = true;
    HistoryRetention historyRetention_ = HistoryRetention::forever;
    std::optional<QString> historyNotice_;
    std::optional<QUuid> selectedHistoryID_;
    DictationStatsDocument lifetimeStats_ = DictationStatsDocument::empty();
    int typingWordsPerMinute_ = 40;
    MainWindowSection mainSection_ = MainWindowSection::home;

    // Plain fields, in declaration order.
    std::unique_ptr<MicrophoneCapture> capture_;
    std::unique_ptr<MediaControl> media_;
    std::unique_ptr<WhisperTranscriber> transcriber_;
    std::unique_ptr<ModelLibrary> library_;
    std::unique_ptr<ListeningHUD> hud_;
    std::unique_ptr<RecoveredDictationNotice> recoveredNotice_;
    std::unique_ptr<TakeNotice> takeNotice_;
    std::unique_ptr<BrowserHintNotice> browserHint_;
    std::optional<KeptTake> lastTake_;
    std::unique_ptr<DictationRecords> records_;
    VocabularyStore vocabularyStore_;
    std::unique_ptr<AudioInputMonitor> inputMonitor_;
    int loadGeneration_ = 0;
    platform::TimerHandle levelTimer_;
    bool isStarting_ = false;
    quint64 pressedAt_ = 0;  // monotonic nanoseconds of the press that started the take
    bool isResumingMedia_ = false;
    int gateWatchdogID_ = 0;
    int takeGeneration_ = 0;
    // Takes and file transcriptions begun; a file's late outcome is left out of the status,
    // the clipboard and the windows once a newer one has begun.
    int takesBegun_ = 0;
    std::optional<double> transcribingSince_;  // monotonic seconds
    int transcribeWatchdogID_ = 0;
    bool awaitingMicrophonePrompt_ = false;
    int startGeneration_ = 0;
    QString listeningDeviceLabel_ = QStringLiteral("Default");
    int quietNoticeID_ = 0;
    bool startedBeforeModelReady_ = false;
    std::optional<std::vector<float>> heldSamples_;
    // The take being decoded while it is recorded; dropped with every take that does not end
    // in its transcription.
    std::shared_ptr<WhisperTranscriber::LiveTake> liveTake_;
    std::optional<RecordedApp> heldApp_;
    double silenceAccumulated_ = 0;
    std::optional<double> holdDownAt_;  // monotonic seconds
    std::optional<double> holdUpAt_;    // monotonic seconds
    bool holdOwnsSession_ = false;
    int historyNoticeID_ = 0;
    std::optional<double> lastLevelInstant_;  // monotonic seconds
    bool isStopping_ = false;
    // Numbers the stops, so that a road that ends late leaves a later take's flag alone.
    int stopGeneration_ = 0;
    // A retry was accepted and its transcription has not begun yet.
    bool retryPending_ = false;
    // Numbers the media resumes, so that one given up by the gate watchdog stays inert.
    int mediaResumeID_ = 0;
    // The last refusal sound (monotonic seconds), so that refused presses sound at most 4 times a second.
    std::optional<double> lastPressFeedbackAt_;
    // The words' texts as the transcriber gets them, and the list of words they were taken from.
    mutable QList<VocabularyWord> promptWordsFrom_;
    mutable QStringList promptWords_;
};
