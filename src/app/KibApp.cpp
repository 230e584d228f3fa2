#include "app/KibApp.h"

#include "app/ControllerMenuSource.h"
#include "app/DesktopMediaControl.h"
#include "app/TrayAppearance.h"
#include "app/TrayItem.h"
#include "core/ApplicationSupport.h"
#include "core/SettingsKeys.h"
#include "core/TestMode.h"
#include "dictation/controller/DictationController.h"
#include "hud/BrowserHintWindow.h"
#include "hud/CueSoundLibrary.h"
#include "hud/PanelListeningHUD.h"
#include "hud/RecoveredNoticeWindow.h"
#include "hud/TakeNoticeWindow.h"
#include "input/HotkeyMonitor.h"
#include "input/TextInserter.h"
#include "platform/BackgroundWork.h"
#include "platform/FileSystem.h"
#include "platform/linux/DesktopInput.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/LazyAudioFileReader.h"
#include "platform/linux/LocalSocketInstance.h"
#include "platform/linux/OpenMicrophoneAuthorization.h"
#include "platform/linux/PocketSphinxSpeechPackage.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/PulseConnection.h"
#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/QtOpenPanel.h"
#include "platform/linux/SoundTheme.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/X11FloatingPanels.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/QtClock.h"
#include "platform/Resources.h"
#include "platform/UserDefaults.h"
#include "speech/AudioInputMonitor.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"
#include "speech/WhisperTranscriber.h"
#include "windows/AcknowledgementsWindow.h"
#include "windows/AppCommands.h"
#include "windows/CommandKeys.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/DesktopMainWindowController.h"
#include "windows/DesktopSetupWindowController.h"
#include "windows/HotkeyRecorderWindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QSystemTrayIcon>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace {

// Programs started at login can come up before the panel that hosts the tray.
constexpr double kTrayHostGraceSeconds = 3.0;

const platform::Logger& hotkeyLog()
{
    static const platform::Logger log("hotkey");
    return log;
}

}  // namespace

// What the dictation controller is built on: the Linux implementations of the platform, the
// windows and the pill.
struct KibApp::Runtime {
    Runtime(platform::Clock& clock, platform::UserDefaults& defaults)
        : desktop(clock),
          monitor(desktop.hotKeys, clock),
          inserter({clock, desktop.workspace, desktop.pasteboard, desktop.keyEvents, desktop.accessibility,
                    desktop.settings, &desktop.accessibilityThread}),
          pulse(std::make_shared<platform::linux_::PulseConnection>(clock)),
          devices(pulse),
          input(pulse),
          soundPlayer(pulse),
          cues({defaults, localFiles, soundPlayer, platform::Resources::folder(),
                platform::linux_::soundThemeFolder(), [] { QApplication::beep(); }}),
          foregroundWindows(desktop.pasteboard, &windowSystem),
          acknowledgements(foregroundWindows, [] { return platform::Resources::folder(); }, &windowSystem),
          mainWindow(foregroundWindows, defaults, &windowSystem,
                     SectionServices{&acknowledgements, &loginItem, &cues, &defaults}),
          setupWindow(foregroundWindows, clock, inserter, &windowSystem)
    {
        HotkeyMonitor::setShared(&monitor);
    }
    ~Runtime()
    {
        HotkeyMonitor::setShared(nullptr);
    }

    platform::linux_::DesktopInput desktop;
    HotkeyMonitor monitor;
    TextInserter inserter;
    std::shared_ptr<platform::linux_::PulseConnection> pulse;
    platform::linux_::PulseAudioDevices devices;
    platform::linux_::PulseAudioInput input;
    platform::LocalFileSystem localFiles;
    platform::linux_::PulseSoundPlayer soundPlayer;
    CueSoundLibrary cues;
    platform::linux_::OpenMicrophoneAuthorization microphone;
    platform::linux_::PocketSphinxSpeechPackage speech;
    platform::linux_::LazyAudioFileReader files;
    platform::linux_::QtOpenPanel openPanel;
    platform::linux_::X11WindowSystem windowSystem;
    platform::linux_::XdgAutostartLoginItem loginItem;
    DesktopForegroundWindows foregroundWindows;
    AcknowledgementsWindow acknowledgements;
    DesktopMainWindowController mainWindow;
    DesktopSetupWindowController setupWindow;
    std::unique_ptr<AppCommands> commands;
    // The command keys' monitor acts on Ctrl+Q even while the recorder is open.
    HotkeyRecorderWindow recorder{{foregroundWindows, desktop.workspace,
                                   [this] { return static_cast<QWidget*>(mainWindow.window()); },
                                   [](const QKeyEvent& key) {
                                       return commandKeyAction(CommandKeyMonitor::keyDown(key), kChangeHotkeyTitle) !=
                                              CommandKeyAction::passOn;
                                   }}};
    platform::linux_::X11FloatingPanels floatingPanels;
    platform::linux_::DesktopMotionPreference motion;
    std::unique_ptr<DictationController> controller;
};

KibApp::KibApp(platform::Clock& clock, platform::UserDefaults& defaults, platform::NotificationCenter& notifications)
    : clock_(clock), runtime_(std::make_unique<Runtime>(clock, defaults))
{
    Runtime& r = *runtime_;
    r.commands = std::make_unique<AppCommands>(r.mainWindow, r.setupWindow, [this] { requestQuit(); });
    r.foregroundWindows.setCommands(*r.commands);
    KibAppDelegate::Hooks hooks;
    hooks.showMainWindowOrDefer = [&r] {
        if (r.mainWindow.session) {
            r.mainWindow.show(*r.mainWindow.session);
        } else {
            r.mainWindow.needsShow = true;
        }
    };
    hooks.handOverUpdates = [&r](UpdateController& updates) { r.mainWindow.setUpdates(updates); };
    delegate_ = std::make_unique<KibAppDelegate>(notifications, defaults, std::move(hooks));

    DictationControllerServices services{clock,     defaults,    notifications, r.microphone, r.desktop.workspace,
                                         r.monitor, r.inserter,  r.setupWindow, r.mainWindow, r.cues};
    services.runningUnderTests = isRunningUnderTests();
    services.applicationSupportFolder = [] { return applicationSupportFolder(true); };
    services.currentInputDevices = [&r] { return InputDeviceSnapshot::current(r.devices); };
    services.makeCapture = [&r, &clock] { return std::make_unique<MicrophoneCapture>(r.input, r.devices, clock); };
    services.makeMedia = [&defaults, &clock] { return makeDesktopMediaControl(defaults, clock); };
    services.makeTranscriber = [&r, &clock] { return std::make_unique<WhisperTranscriber>(r.speech, clock); };
    services.makeHud = [&r, &clock, &defaults] {
        return std::make_unique<PanelListeningHUD>(
            PanelListeningHUD::Services{clock, defaults, r.floatingPanels, r.motion});
    };
    services.makeRecoveredNotice = [&r] { return std::make_unique<RecoveredNoticeWindow>(&r.floatingPanels); };
    services.makeTakeNotice = [&clock, &r] {
        return std::make_unique<TakeNoticeWindow>(clock, isRunningUnderTests(), &r.floatingPanels);
    };
    services.makeBrowserHint = [&clock, &r] {
        return std::make_unique<BrowserHintWindow>(clock, isRunningUnderTests(), &r.floatingPanels);
    };
    services.makeInputMonitor = [&r] { return std::make_unique<AudioInputMonitor>(r.devices); };
    services.pasteboard = &r.desktop.pasteboard;
    services.openPanel = &r.openPanel;
    services.audioFiles = &r.files;
    services.foregroundWindows = &r.foregroundWindows;
    services.hotkeyRecorder = &r.recorder;
    r.controller = std::make_unique<DictationController>(std::move(services));

    menuSource_ = std::make_unique<ControllerMenuSource>(ControllerMenuSource::Services{
        *r.controller, delegate_->updates(), r.inserter, defaults, clock, [this] { requestQuit(); }});
    tray_ = std::make_unique<TrayItem>(*menuSource_);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray host the status menu is out of reach and a start from the launcher would
        // show nothing at all, so the main window opens. A tray host that comes up with the
        // session, a moment after the programs started at login, is waited for first.
        trayHostCheck_ = clock.after(kTrayHostGraceSeconds, [&r, &defaults] {
            if (QSystemTrayIcon::isSystemTrayAvailable() || !defaults.value(settings::setupComplete)) {
                return;
            }
            r.mainWindow.show(*r.controller);
        });
    }
}

KibApp::~KibApp()
{
    endOfRun();
}

void KibApp::endOfRun()
{
    // The menu and the tray read the controller; they go first.
    tray_.reset();
    menuSource_.reset();
    runtime_->controller.reset();
}

DictationController& KibApp::controller()
{
    return *runtime_->controller;
}

void KibApp::reopen()
{
    delegate_->applicationShouldHandleReopen();
}

void KibApp::requestQuit()
{
    if (quitting_) {
        return;
    }
    quitting_ = true;
    if (delegate_->applicationShouldTerminate() != KibAppDelegate::TerminateReply::now) {
        quitting_ = false;
        return;
    }
    // Our work on other threads (a prompt, a transcription, a load, a document write) reaches the
    // controller, the pipeline and the loggers, and hands what it found back to the main loop.
    // It is asked to stop, and the loop turns on until it has, so that nothing it reaches is
    // taken down under it.
    quitRequestedAt_ = clock_.monotonicNow();
    // Queued behind the quit notification's observers, so the controller sees it first.
    platform::BackgroundWork::endThen(clock_, quitWorkSeconds, [this] {
        endingLoop_ = true;
        QCoreApplication::quit();
    });
}

bool KibApp::eventFilter(QObject* watched, QEvent* event)
{
    // The session manager's end of the session, or any other quit of the loop, takes the quit
    // path too.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !endingLoop_) {
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool KibApp::letBackgroundWorkEnd()
{
    if (!quitting_) {
        quitRequestedAt_ = clock_.monotonicNow();
    }
    platform::BackgroundWork::end();
    const double left = std::max(0.0, quitRequestedAt_ + quitWorkSeconds - clock_.monotonicNow());
    if (platform::BackgroundWork::waitForAll(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(left)))) {
        return true;
    }
    hotkeyLog().error("quit with %ld pieces of work still running; ending without taking down what they use",
                      platform::BackgroundWork::running());
    return false;
}

int KibApp::main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorbelin"));
    QApplication::setOrganizationDomain(QStringLiteral("orvendale.com"));
    // The launcher's entry is named by the bundle identifier; a desktop that groups windows by
    // their entry finds it by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.orvendale.kib"));
    QApplication::setWindowIcon(applicationIcon());
#ifdef SORBELIN_VERSION
    QApplication::setApplicationVersion(QStringLiteral(SORBELIN_VERSION));
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installLogSink(platform::linux_::makeSystemLogSink());

    // A model download or a statistics write on another thread may still run when the main loop
    // ends, and reaches back through the clock and the platform objects. Those are made once
    // and kept until the process is gone; only the tray and the controller are taken down.
    static platform::QtClock* lastingClock = new platform::QtClock;
    platform::QtClock& clock = *lastingClock;
    KibApp* running = nullptr;
    platform::linux_::LocalSocketInstance instance(clock);
    switch (instance.start([&running] {
        if (running) {
            running->reopen();
        }
    })) {
    case platform::SingleInstance::Outcome::handedToRunning:
        return 0;
    case platform::SingleInstance::Outcome::runningUnreachable:
        hotkeyLog().error("another copy of the application holds the claim but does not answer");
        return 1;
    case platform::SingleInstance::Outcome::primary:
        break;
    }

    // Before the tray icon shows, so that a request to end the process from then on takes the
    // quit path; it is answered from the main loop, once the application exists.
    static KibApp* app = nullptr;
    platform::linux_::TerminationSignals::install([] {
        if (app) {
            app->requestQuit();
        }
    });
    static auto* defaults = new platform::JsonFileUserDefaults(platform::JsonFileUserDefaults::standardPath());
    static auto* notifications = new platform::NotificationCenter(clock);
    app = new KibApp(clock, *defaults, *notifications);
    running = app;
    clock.post([] { app->delegate().applicationDidFinishLaunching(); });
    application.installEventFilter(app);
    const int status = QApplication::exec();
    running = nullptr;
    app->endOfRun();
    // The statics and loggers go once main returns: work that outlasted the quit's wait (or that
    // the controller's end started) must not find them gone.
    if (!app->letBackgroundWorkEnd()) {
        _exit(status);
    }
    return status;
}
