#pragma once

#include "dictation/controller/ForegroundWindows.h"
#include "windows/TranscriptResultWindow.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppCommands;
class CommandKeyMonitor;
class QMenu;

namespace platform {
class Pasteboard;
class WindowSystem;
}  // namespace platform

// The one count of open windows that the user works in, and what follows from it: the
// application's mode, its menu and its command keys. Linux has no mode without a menu bar
// and Dock icon; the mode stays a value of its own (the tray icon shows in both), and each
// counted window comes to the front itself when it shows. Main thread only.
class DesktopForegroundWindows final : public QObject, public ForegroundWindows {
    Q_OBJECT
public:
    enum class ActivationPolicy { accessory, regular };

    DesktopForegroundWindows(platform::Pasteboard& pasteboard, platform::WindowSystem* windowSystem,
                             QObject* parent = nullptr);
    ~DesktopForegroundWindows() override;

    // The targets of the menu and the command keys; set once, before the first window opens.
    void setCommands(AppCommands& commands) { commands_ = &commands; }

    void enterForegroundWindow() override;
    void leaveForegroundWindow() override;
    void showTranscriptResult(const QString& text) override;

    int foregroundWindowCount() const { return count_; }
    ActivationPolicy activationPolicy() const { return policy_; }
    // The application menu ("Setup…", "Settings…", "Quit Sorbelin"), once the first counted
    // window has opened; the main window shows it in its menu bar.
    QMenu* mainMenu() const { return mainMenu_.get(); }
    bool hasCommandKeyMonitor() const { return monitor_ != nullptr; }
    TranscriptResultWindow& transcriptResult() { return transcript_; }

signals:
    // Each time the mode is set, also to the mode it already has.
    void activationPolicySet(DesktopForegroundWindows::ActivationPolicy policy);

private:
    void installMainMenu();
    void installCommandKeyMonitor();
    void setActivationPolicy(ActivationPolicy policy);

    AppCommands* commands_ = nullptr;
    int count_ = 0;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::unique_ptr<QMenu> mainMenu_;
    std::unique_ptr<CommandKeyMonitor> monitor_;
    TranscriptResultWindow transcript_;
};
