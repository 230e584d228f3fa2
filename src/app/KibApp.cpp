#include "app/KibApp.h"

#include "dictation/AppVersion.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/JournalLogSink.h"
#include "platform/linux/LocalSocketInstance.h"
#include "platform/linux/TerminationSignals.h"

#include <QApplication>

namespace {

const platform::Logger& hotkeyLog()
{
    static const platform::Logger log("hotkey");
    return log;
}

// The menu before the dictation controller is part of the application: the controller's
// state right after construction, and only the commands that need no controller.
class StartingMenuSource final : public StatusMenuSource {
public:
    explicit StartingMenuSource(KibApp& app) : app_(app) {}

    StatusMenuState menuState() const override
    {
        StatusMenuState state;
        state.microphoneTitle = QStringLiteral("Microphone (default)");
        state.systemDefaultLabel = QStringLiteral("System Default");
        state.version = appVersionString();
        return state;
    }
    void perform(StatusMenuAction action, const QString&) override
    {
        if (action == StatusMenuAction::quit) {
            app_.requestQuit();
        }
    }
    void menuWillAppear() override {}

private:
    KibApp& app_;
};

}  // namespace

KibApp::KibApp(platform::Clock& clock, platform::UserDefaults& defaults, platform::NotificationCenter& notifications)
    : clock_(clock),
      defaults_(defaults),
      notifications_(notifications),
      delegate_(notifications, KibAppDelegate::Hooks{})
{
    menuSource_ = std::make_unique<StartingMenuSource>(*this);
    tray_ = std::make_unique<TrayItem>(*menuSource_);
}

KibApp::~KibApp() = default;

void KibApp::reopen()
{
    delegate_.applicationShouldHandleReopen();
}

void KibApp::requestQuit()
{
    if (quitting_) {
        return;
    }
    quitting_ = true;
    if (delegate_.applicationShouldTerminate() != KibAppDelegate::TerminateReply::now) {
        quitting_ = false;
        return;
    }
    // Queued behind the quit notification's observers, so the controller sees it first.
    clock_.post([] { QCoreApplication::quit(); });
}

int KibApp::main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sorbelin"));
    QApplication::setOrganizationDomain(QStringLiteral("orvendale.com"));
#ifdef SORBELIN_VERSION
    QApplication::setApplicationVersion(QStringLiteral(SORBELIN_VERSION));
#endif
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installLogSink(platform::linux_::makeSystemLogSink());

    platform::QtClock clock;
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

    platform::JsonFileUserDefaults defaults(platform::JsonFileUserDefaults::standardPath());
    platform::NotificationCenter notifications(clock);
    KibApp app(clock, defaults, notifications);
    running = &app;
    platform::linux_::TerminationSignals::install([&app] { app.requestQuit(); });
    clock.post([&app] { app.delegate().applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    running = nullptr;
    return status;
}
