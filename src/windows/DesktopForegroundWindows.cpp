#include "windows/DesktopForegroundWindows.h"

#include "windows/AppCommands.h"
#include "windows/CommandKeys.h"

#include <QApplication>
#include <QMenu>

DesktopForegroundWindows::DesktopForegroundWindows(platform::Pasteboard& pasteboard,
                                                   platform::WindowSystem* windowSystem, QObject* parent)
    : QObject(parent), transcript_(*this, pasteboard, windowSystem)
{
}

DesktopForegroundWindows::~DesktopForegroundWindows()
{
    if (monitor_ && qApp) {
        qApp->removeEventFilter(monitor_.get());
    }
}

void DesktopForegroundWindows::enterForegroundWindow()
{
    ++count_;
    installMainMenu();
    installCommandKeyMonitor();
    setActivationPolicy(ActivationPolicy::regular);
}

void DesktopForegroundWindows::leaveForegroundWindow()
{
    if (count_ >= 2) {
        --count_;
        return;
    }
    count_ = 0;
    setActivationPolicy(ActivationPolicy::accessory);
}

void DesktopForegroundWindows::showTranscriptResult(const QString& text)
{
    transcript_.showTranscriptResult(text);
}

void DesktopForegroundWindows::installMainMenu()
{
    if (mainMenu_ || !commands_) {
        return;
    }
    AppCommands* commands = commands_;
    // The desktop shows an application menu by its title; the application's name is what a
    // menu without one shows elsewhere.
    mainMenu_ = std::make_unique<QMenu>(QStringLiteral("Sorbelin"));
    QAction* setup = mainMenu_->addAction(QStringLiteral("Setup…"));
    connect(setup, &QAction::triggered, this, [commands] { commands->showSetup(); });
    QAction* settings = mainMenu_->addAction(QStringLiteral("Settings…"));
    connect(settings, &QAction::triggered, this, [commands] { commands->showSettings(); });
    mainMenu_->addSeparator();
    QAction* quit = mainMenu_->addAction(QStringLiteral("Quit Sorbelin"));
    connect(quit, &QAction::triggered, this, [commands] { commands->terminate(); });
    // Shown beside the rows, and answered only while the open menu has the keyboard: the
    // command key monitor answers them everywhere else, and must leave Ctrl+, to the
    // shortcut recorder.
    for (const auto& [action, keys] : {std::pair{settings, "Ctrl+,"}, std::pair{quit, "Ctrl+Q"}}) {
        action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
}

void DesktopForegroundWindows::installCommandKeyMonitor()
{
    if (monitor_ || !commands_ || !qApp) {
        return;
    }
    monitor_ = std::make_unique<CommandKeyMonitor>(*commands_);
    qApp->installEventFilter(monitor_.get());
}

void DesktopForegroundWindows::setActivationPolicy(ActivationPolicy policy)
{
    policy_ = policy;
    emit activationPolicySet(policy);
}
