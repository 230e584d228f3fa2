/*
 * Assembles the dictation session and ties its parts together. The services passed in supply
 * factories for capture, media, transcriber and windows; the constructor reads the settings,
 * builds these parts, connects their callbacks to its own handlers, loads the stored data and
 * finally decides which window opens. Shortcuts and the model library live in objects of their
 * own, whose signals are passed on as the controller's and whose state its getters read directly.
 * Callbacks hold a weak pointer to the controller, so a late one finds null instead of a destroyed
 * object. Test runs skip shortcut registration, pruning and windows.
 */
#include "dictation/controller/DictationController.h"

#include "core/SettingsKeys.h"
#include "dictation/controller/ModelLibrary.h"
#include "dictation/controller/ShortcutSettings.h"

#include "dictation/controller/DictationControllerLog.h"
#include "dictation/controller/DictationRecords.h"
#include "dictation/controller/WeakTask.h"
#include "dictation/controller/WindowControllers.h"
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

#include <QDir>

#include <algorithm>

namespace {

// The names wireCallbacks observes; a sender must use exactly the same spelling to reach the
// handlers.
const QString kPrepareForQuit = QStringLiteral("com.orvendale.kib.prepareForQuit");
const QString kRecoverOnReopen = QStringLiteral("com.orvendale.kib.recoverOnReopen");

}  // namespace

// shortcuts_ is built from services_, and members are initialised in the order of their
// declaration, not of this list, so services_ must be declared first.
DictationController::DictationController(DictationControllerServices services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      shortcuts_(std::make_unique<ShortcutSettings>(services_.hotkeys, services_.defaults))
{
    connect(shortcuts_.get(), &ShortcutSettings::toggleRegisteredChanged, this,
            &DictationController::hotkeyRegisteredChanged);
    connect(shortcuts_.get(), &ShortcutSettings::toggleChanged, this, &DictationController::hotkeyChanged);
    connect(shortcuts_.get(), &ShortcutSettings::holdChanged, this, &DictationController::holdHotkeyChanged);
    connect(shortcuts_.get(), &ShortcutSettings::holdRegisteredChanged, this,
            &DictationController::holdHotkeyRegisteredChanged);
    connect(shortcuts_.get(), &ShortcutSettings::cancelChanged, this, &DictationController::cancelHotkeyChanged);
    connect(shortcuts_.get(), &ShortcutSettings::noticeChanged, this, &DictationController::shortcutNoticeChanged);
    // The texts the transcriber gets are made when the words change, whose change already walks
    // the whole list, rather than at the start of the next take.
    connect(this, &DictationController::vocabularyWordsChanged, this, [this] { promptWords(); });
    // The order of these steps matters: wireCallbacks dereferences the parts buildComponents
    // makes, registerAndLoad uses the library and the input monitor, and openFirstWindow depends
    // on the setupComplete_ that readSettings fills.
    readSettings();
    buildComponents();
    loadChords();
    wireCallbacks();
    registerAndLoad();
    openFirstWindow();
}

// Defaulted here, where the includes make ShortcutSettings and ModelLibrary complete types, as
// destroying them through unique_ptr requires.
DictationController::~DictationController() = default;

// These getters keep no copy; a returned reference points into shortcuts_ and lives no longer than
// the controller.
bool DictationController::hotkeyRegistered() const { return shortcuts_->toggleRegistered(); }
const HotkeyChord& DictationController::hotkey() const { return shortcuts_->toggle(); }
const std::optional<HotkeyChord>& DictationController::holdHotkey() const { return shortcuts_->hold(); }
bool DictationController::holdHotkeyRegistered() const { return shortcuts_->holdRegistered(); }
const HotkeyChord& DictationController::cancelHotkey() const { return shortcuts_->cancel(); }
const std::optional<QString>& DictationController::shortcutNotice() const { return shortcuts_->notice(); }

// library_ exists only once buildComponents has run, so nothing may call these getters before that
// step of the constructor.
const QList<ModelCatalog::Item>& DictationController::modelLibrary() const { return library_->items(); }
const std::optional<QString>& DictationController::libraryDownloadName() const { return library_->downloadName(); }
const std::optional<double>& DictationController::libraryDownloadFraction() const { return library_->downloadFraction(); }
const std::optional<QString>& DictationController::modelSwitchName() const { return library_->switchName(); }
const std::optional<QString>& DictationController::modelLibraryNotice() const { return library_->notice(); }

bool DictationController::readAutoStopOnSilence(const platform::UserDefaults& defaults)
{
    return defaults.value(settings::autoStopOnSilence);
}

// The published fields in declaration order; no change handler runs here.
void DictationController::readSettings()
{
    const platform::UserDefaults& defaults = services_.defaults;
    shortcuts_->readHoldAndCancel();
    setupComplete_ = defaults.value(settings::setupComplete);
    pauseMediaWhileDictating_ = defaults.value(settings::pauseMedia);
    autoStopOnSilence_ = readAutoStopOnSilence(defaults);
    cueStart_ = storedCueChoice(settings::cueStart.name, defaults);
    cueFinish_ = storedCueChoice(settings::cueFinish.name, defaults);
    const auto style = defaults.stringValue(settings::recordingWindowStyle.name);
    // Two cases end in the classic style: no stored text, and a stored text that names no known
    // style. The retention below falls back to its default in the same two cases.
    recordingWindowStyle_ = style ? recordingWindowStyleFromRawValue(*style).value_or(RecordingWindowStyle::classic)
                                  : RecordingWindowStyle::classic;
    historyEnabled_ = defaults.value(settings::saveHistory);
    const auto retention = defaults.stringValue(settings::historyRetention.name);
    historyRetention_ = retention ? HistoryRetention::fromRawValue(*retention).value_or(HistoryRetention())
                                  : HistoryRetention();
    typingWordsPerMinute_ = readTypingWordsPerMinute(defaults);
}

void DictationController::buildComponents()
{
    capture_ = services_.makeCapture();
    media_ = services_.makeMedia();
    transcriber_ = services_.makeTranscriber();
    // The library works on the transcriber by reference, so the transcriber has to be made first
    // and must stay alive as long as the library does.
    library_ = std::make_unique<ModelLibrary>(*transcriber_, services_.clock);
    connect(library_.get(), &ModelLibrary::itemsChanged, this, &DictationController::modelLibraryChanged);
    connect(library_.get(), &ModelLibrary::downloadNameChanged, this, &DictationController::libraryDownloadNameChanged);
    connect(library_.get(), &ModelLibrary::downloadFractionChanged, this,
            &DictationController::libraryDownloadFractionChanged);
    connect(library_.get(), &ModelLibrary::switchNameChanged, this, &DictationController::modelSwitchNameChanged);
    connect(library_.get(), &ModelLibrary::noticeChanged, this, &DictationController::modelLibraryNoticeChanged);
    hud_ = services_.makeHud();
    recoveredNotice_ = services_.makeRecoveredNotice();
    takeNotice_ = services_.makeTakeNotice();
    browserHint_ = services_.makeBrowserHint();
    // The folder is asked for once, so the records and the vocabulary file are sure to share it.
    const QDir folder(services_.applicationSupportFolder());
    records_ = std::make_unique<DictationRecords>(folder.path(), services_.clock);
    vocabularyStore_ = VocabularyStore{folder.filePath(QStringLiteral("vocabulary.json"))};
    inputMonitor_ = services_.makeInputMonitor();
}

void DictationController::loadChords()
{
    shortcuts_->readToggle();
    modelName_ = services_.defaults.value(settings::model);
}

void DictationController::wireCallbacks()
{
    // The callbacks below are stored in objects the controller does not control, such as the
    // hotkey monitor and the notifications, and may be called after it is gone; the QPointer is
    // null by then.
    const QPointer<DictationController> self(this);
    platform::Clock& clock = services_.clock;
    // Gives the handlers without arguments one common form. The clock is captured by reference
    // here and in the longer callbacks below, so it must outlive all of them.
    auto task = [self, &clock](auto operation) { return weakTask(self, clock, operation); };

    HotkeyMonitor& hotkeys = services_.hotkeys;
    hotkeys.onToggle = task(&DictationController::handleTogglePress);
    hotkeys.onCancel = task(&DictationController::cancelTake);
    hotkeys.onHoldDown = task(&DictationController::handleHoldPress);
    hotkeys.onHoldUp = task(&DictationController::handleHoldRelease);
    // From launch on, so that a take started while this application is in front still knows
    // the application the user was working in.
    services_.inserter.startTrackingFrontmost();

    // Both notifications are handled within the call that delivers them, not posted to the clock
    // like the browser hint and the recovered text below.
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
    // The same handler as the cancel chord, so a take ends alike whichever way the user cancels
    // it.
    hud_->model().onCancel = task(&DictationController::cancelTake);
    takeNotice_->onRetry = [self] {
        if (self) {
            self->retryLastTake();
        }
    };
    // The hint is valid only during this call, so its message is copied into the posted closure.
    // The pointer is tested when that closure runs, since the controller may be destroyed between
    // posting and running.
    media_->onJavaScriptHint = [self, &clock](const BrowserJavaScriptHint& hint) {
        clock.post([self, message = hint.message] {
            if (self) {
                self->showBrowserHint(message);
            }
        });
    };
    recoveredNotice_->onInsert = [self, &clock](const QString& text) {
        // The capture copies the text, although the parameter is a reference that may be gone when
        // the closure runs.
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
    // A test run must not take the user's real shortcuts from the desktop.
    if (!services_.runningUnderTests) {
        shortcuts_->registerToggleAndHold();
    }
    loadVocabulary();
    // Both windows get their session before openFirstWindow can show one of them.
    services_.setupWindow.session = this;
    services_.mainWindow.session = this;
    loadHistory();
    loadStats();
    // Follows loadHistory, so that pruning finds the loaded entries. Under tests the history is
    // neither pruned now nor later by the timer.
    if (!services_.runningUnderTests) {
        pruneHistory(services_.clock.wallNow());
        startRetentionTimer();
    }
    refreshPermissions();
    const QPointer<DictationController> self(this);
    inputMonitor_->start(weakTask(self, services_.clock, &DictationController::handleInputDevicesChanged));
    services_.cues.preloadCues();
    library_->refresh();
    postWeakTask(self, services_.clock, &DictationController::loadSelectedModel);
}

// Opens at most one window, the first that applies: setup while it is incomplete, the main
// window's one-time introduction, then a window that was asked for earlier.
void DictationController::openFirstWindow()
{
    if (services_.runningUnderTests) {
        return;
    }
    MainWindowController& mainWindow = services_.mainWindow;
    const QPointer<DictationController> self(this);
    if (!setupComplete_) {
        // A waiting request for the main window is dropped together with its section, so that it
        // does not open beside the setup window.
        mainWindow.needsShow = false;
        mainWindow.pendingSection.reset();
        // Handed to the clock rather than called, because the constructor is still running at this
        // point.
        services_.clock.post(weakTask(self, services_.clock, &DictationController::showSetupWindow));
        return;
    }
    if (!services_.defaults.value(settings::mainWindowIntroduced)) {
        // Stored before the window is shown, so the introduction is not repeated at the next
        // launch even if this one ends early.
        services_.defaults.setBool(settings::mainWindowIntroduced.name, true);
        services_.clock.post(weakTask(self, services_.clock, &DictationController::showMainWindow));
        return;
    }
    if (!mainWindow.needsShow) {
        return;
    }
    // Cleared before showing, so that one request opens the window once.
    mainWindow.needsShow = false;
    if (mainWindow.pendingSection) {
        // The section is published before show(), so the window already finds the requested one
        // when it opens; the reset then keeps it from being applied a second time.
        publish(mainSection_, *mainWindow.pendingSection, &DictationController::mainSectionChanged);
        mainWindow.pendingSection.reset();
    }
    mainWindow.show(*this);
}

// Takes no arguments, as does showMainWindow, so that openFirstWindow can pass it to weakTask as a
// plain member function.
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
    // The frame is asked for anew on each call, so the anchor follows a change of the recording
    // window's style.
    return hud_->targetFrame(recordingWindowStyle_);
}
