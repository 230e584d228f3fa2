#include "windows/DesktopMainWindowController.h"

#include "dictation/controller/DictationController.h"
#include "dictation/updates/UpdateController.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/MainWindowRoot.h"
#include "windows/WindowCloseHook.h"
#include "windows/WindowPresentation.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

DesktopMainWindowController::DesktopMainWindowController(DesktopForegroundWindows& foreground,
                                                         platform::UserDefaults& defaults,
                                                         platform::WindowSystem* windowSystem,
                                                         SectionServices sections)
    : foreground_(foreground), defaults_(defaults), windowSystem_(windowSystem), sections_(sections)
{
}

DesktopMainWindowController::~DesktopMainWindowController()
{
    if (hook_) {
        hook_->onClose = [] {};
    }
    // The window's views bind the update controller; they go first.
    window_.reset();
}

void DesktopMainWindowController::show(DictationController& controller)
{
    session = &controller;
    if (!window_) {
        buildWindow(controller);
        if (!window_) {
            return;
        }
    }
    if (!holdingActivation_) {
        foreground_.enterForegroundWindow();
        holdingActivation_ = true;
    }
    showMenu();
    if (!didPlace_) {
        centreWindow(*window_);
        didPlace_ = true;
    }
    bringWindowToFront(*window_, windowSystem_);
}

void DesktopMainWindowController::buildWindow(DictationController& controller)
{
    window_ = std::make_unique<QMainWindow>();
    window_->setWindowTitle(QStringLiteral("Sorbelin"));
    window_->setObjectName(QStringLiteral("mainWindow"));
    setRoot(controller);
    window_->resize(kWidth, kHeight);
    window_->setMinimumSize(kMinimumWidth, kMinimumHeight);
    hook_ = std::make_unique<WindowCloseHook>(*window_);
    hook_->onClose = [this] { releaseActivation(); };
}

void DesktopMainWindowController::setRoot(DictationController& controller)
{
    UpdateController* shownUpdates = updates;
    if (!shownUpdates) {
        if (!ownUpdates_) {
            ownUpdates_ = std::make_unique<UpdateController>(defaults_);
        }
        shownUpdates = ownUpdates_.get();
    }
    // The old root goes with the replacement; the views bound to it go with it.
    window_->setCentralWidget(new MainWindowRoot(controller, *shownUpdates, sections_));
}

void DesktopMainWindowController::setUpdates(UpdateController& controller)
{
    updates = &controller;
    if (window_ && session) {
        setRoot(*session);
    }
}

void DesktopMainWindowController::releaseActivation()
{
    if (!holdingActivation_) {
        return;
    }
    holdingActivation_ = false;
    foreground_.leaveForegroundWindow();
}

void DesktopMainWindowController::showMenu()
{
    QMenu* menu = foreground_.mainMenu();
    if (!menu || !window_) {
        return;
    }
    QMenuBar* bar = window_->menuBar();
    if (!bar->actions().contains(menu->menuAction())) {
        bar->addMenu(menu);
    }
}
