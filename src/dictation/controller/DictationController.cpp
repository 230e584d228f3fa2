#include "dictation/controller/DictationController.h"

#include "dictation/controller/DictationControllerLog.h"
#include "dictation/controller/WeakTask.h"
#include "dictation/stats/DictationStatsWriter.h"
#include "dictation/stats/TypingSpeed.h"
#include "hud/CueSounds.h"
#include "hud/ListeningHUD.h"
#include "hud/Notices.h"
#include "input/HotkeyMonitor.h"
#include "input/TextInserter.h"
#include "media/MediaControl.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "speech/AudioInputMonitor.h"
#include "speech/MicrophoneCapture.h"
#include "speech/WhisperTranscriber.h"
#include "dictation/controller/WindowControllers.h"

#include <QDir>

#include <algorithm>

namespace {

const QString kPrepareForQuit = QStringLiteral("com.orvendale.kib.prepareForQuit");
const QString kRecoverOnReopen = QStringLiteral("com.orvendale.kib.recoverOnReopen");

// True when the key holds no object (the default is on), else its Bool reading.
bool boolDefaultingToTrue(const platform::UserDefaults& defaults, const QString& key)
{
    return !defaults.contains(key) || defaults.boolValue(key);
}

}  // namespace

DictationController::DictationController(DictationControllerServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    readSettings();
    buildComponents();
    loadChords();
    wireCallbacks();
    registerAndLoad();
    openFirstWindow();
}

DictationController::~DictationController() = default;

bool DictationController::readAutoStopOnSilence(const platform::UserDefaults& defaults)
{
    return boolDefaultingToTrue(defaults, QStringLiteral("kib.autoStopOnSilence"));
}

// The published fields in declaration order; no change handler runs here.
void DictationController::readSettings()
{
    const platform::UserDefaults& defaults = services_.defaults;
    holdHotkey_ = HotkeyChord::loadHold(defaults);
    cancelHotkey_ = HotkeyChord::loadCancel(defaults);
    setupComplete_ = defaults.boolValue(QStringLiteral("kib.setupComplete"));
    pauseMediaWhileDictating_ = boolDefaultingToTrue(defaults, QStringLiteral("kib.pauseMedia"));
    autoStopOnSilence_ = readAutoStopOnSilence(defaults);
    cueStart_ = storedCueChoice(QStringLiteral("kib.cueStart"), defaults);
    cueFinish_ = storedCueChoice(QStringLiteral("kib.cueFinish"), defaults);
    const auto style = defaults.stringValue(QStringLiteral("kib.recordingWindowStyle"));
    recordingWindowStyle_ = style ? recordingWindowStyleFromRawValue(*style).value_or(RecordingWindowStyle::classic)
                                  : RecordingWindowStyle::classic;
    historyEnabled_ = boolDefaultingToTrue(defaults, QStringLiteral("kib.saveHistory"));
    const auto retention = defaults.stringValue(QStringLiteral("kib.historyRetention"));
    historyRetention_ = retention ? HistoryRetention::fromRawValue(*retention).value_or(HistoryRetention())
                                  : HistoryRetention();
    typingWordsPerMinute_ = readTypingWordsPerMinute(defaults);
}

void DictationController::buildComponents()
{
    capture_ = services_.makeCapture();
    media_ = services_.makeMedia();
    transcriber_ = services_.makeTranscriber();
    hud_ = services_.makeHud();
    recoveredNotice_ = services_.makeRecoveredNotice();
    takeNotice_ = services_.makeTakeNotice();
    browserHint_ = services_.makeBrowserHint();
    const QDir folder(services_.applicationSupportFolder());
    historyStore_ = HistoryStore{folder.filePath(QStringLiteral("history.json")), kHistoryEntryLimit};
    const QString statsPath = folder.filePath(QStringLiteral("stats.json"));
    statsStore_ = DictationStatsFile{statsPath};
    statsWriter_ = std::make_unique<DictationStatsWriter>(statsPath, services_.clock);
    vocabularyStore_ = VocabularyStore{folder.filePath(QStringLiteral("vocabulary.json"))};
    inputMonitor_ = services_.makeInputMonitor();
}

void DictationController::loadChords()
{
    platform::UserDefaults& defaults = services_.defaults;
    if (!defaults.contains(HotkeyChord::toggleKey) && defaults.boolValue(QStringLiteral("kib.setupComplete"))) {
        HotkeyChord::save(defaults, HotkeyChord::controlOptionSpace(), HotkeyChord::toggleKey);
        hotkeyLog().info("kept legacy default hotkey for an existing install");
    }
    hotkey_ = HotkeyChord::loadToggle(defaults);
    hotkeyLog().info("toggle hotkey %{public}s", hotkey_.displayText());
    modelName_ = defaults.stringValue(QStringLiteral("kib.model")).value_or(QStringLiteral("base.en"));
}

void DictationController::wireCallbacks()
{
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    auto task = [self, &clock](auto operation) { return weakTask(self, clock, operation); };

    HotkeyMonitor& hotkeys = services_.hotkeys;
    hotkeys.onToggle = task(&DictationController::handleTogglePress);
    hotkeys.onCancel = task(&DictationController::cancelTake);
    hotkeys.onHoldDown = task(&DictationController::handleHoldPress);
    hotkeys.onHoldUp = task(&DictationController::handleHoldRelease);
    // From launch on, so that a take started while this application is in front still knows
    // the application the user was working in.
    services_.inserter.startTrackingFrontmost();

    services_.notifications.observe(kPrepareForQuit, [self] {
        if (self) {
            self->handlePrepareForQuit();
        }
    });
    services_.notifications.observe(kRecoverOnReopen, [self] {
        if (self) {
            self->handleRecoverOnReopen();
        }
    });

    hud_->model().onStop = task(&DictationController::stopAndTranscribe);
    hud_->model().onCancel = task(&DictationController::cancelTake);
    takeNotice_->onRetry = [self] {
        if (self) {
            self->retryLastTake();
        }
    };
    media_->onJavaScriptHint = [self, &clock](const BrowserJavaScriptHint& hint) {
        clock.post([self, message = hint.message] {
            if (self) {
                self->showBrowserHint(message);
            }
        });
    };
    recoveredNotice_->onInsert = [self, &clock](const QString& text) {
        clock.post([self, text] {
            if (self) {
                (void)self->insertRecoveredDictation(text);
            }
        });
    };
    capture_->onInputLost = task(&DictationController::handleInputLost);
}

void DictationController::registerAndLoad()
{
    if (!services_.runningUnderTests) {
        publish(hotkeyRegistered_, services_.hotkeys.setToggle(hotkey_), &DictationController::hotkeyRegisteredChanged);
        publish(holdHotkeyRegistered_, services_.hotkeys.setHold(holdHotkey_),
                &DictationController::holdHotkeyRegisteredChanged);
    }
    loadVocabulary();
    services_.setupWindow.session = this;
    services_.mainWindow.session = this;
    loadHistory();
    loadStats();
    if (!services_.runningUnderTests) {
        pruneHistory(services_.clock.wallNow());
        startRetentionTimer();
    }
    refreshPermissions();
    const QPointer<DictationController> self(this);
    inputMonitor_->start(weakTask(self, services_.clock, &DictationController::handleInputDevicesChanged));
    services_.cues.preloadCues();
    refreshModelLibrary();
    postWeakTask(self, services_.clock, &DictationController::loadSelectedModel);
}

void DictationController::openFirstWindow()
{
    if (services_.runningUnderTests) {
        return;
    }
    MainWindowController& mainWindow = services_.mainWindow;
    const QPointer<DictationController> self(this);
    if (!setupComplete_) {
        mainWindow.needsShow = false;
        mainWindow.pendingSection.reset();
        services_.clock.post(weakTask(self, services_.clock, &DictationController::showSetupWindow));
        return;
    }
    const QString introduced = QStringLiteral("kib.mainWindowIntroduced");
    if (!services_.defaults.boolValue(introduced)) {
        services_.defaults.setBool(introduced, true);
        services_.clock.post(weakTask(self, services_.clock, &DictationController::showMainWindow));
        return;
    }
    if (!mainWindow.needsShow) {
        return;
    }
    mainWindow.needsShow = false;
    if (mainWindow.pendingSection) {
        publish(mainSection_, *mainWindow.pendingSection, &DictationController::mainSectionChanged);
        mainWindow.pendingSection.reset();
    }
    mainWindow.show(*this);
}

void DictationController::showSetupWindow()
{
    services_.setupWindow.show(*this);
}

void DictationController::showMainWindow()
{
    services_.mainWindow.show(*this);
}

QRect DictationController::noticeAnchor() const
{
    return hud_->targetFrame(recordingWindowStyle_);
}
