/*
 * Keeps one main window and reuses it: show attaches the session, builds the window if there is
 * none, takes its count, adds the menu and brings it forward. Closing only gives the count back.
 * The central widget can be replaced while the window lives, which is how a newly supplied update
 * controller reaches the views.
 */
#include "windows/DesktopMainWindowController.h"

#include "dictation/controller/DictationController.h"
#include "dictation/updates/UpdateController.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/MainWindowRoot.h"

#include <QMainWindow>
#include <QMenu>
#include <QLayout>
#include <QMenuBar>

DesktopMainWindowController::DesktopMainWindowController(DesktopForegroundWindows& foreground,
                                                         platform::UserDefaults& defaults,
                                                         platform::WindowSystem* windowSystem,
                                                         SectionServices sections)
    : foreground_(foreground), defaults_(defaults), sections_(sections), window_(foreground, windowSystem)
{
}

DesktopMainWindowController::~DesktopMainWindowController()
{
    // The window's views bind the update controller; they go first.
    window_.destroy();
}

QMainWindow* DesktopMainWindowController::window() const
{
    // The cast holds because buildWindow adopts nothing but a QMainWindow; null stays null.
    return static_cast<QMainWindow*>(window_.window());
}

void DesktopMainWindowController::show(DictationController& controller)
{
    session = &controller;
    const bool first = !window();
    if (first) {
        buildWindow(controller);
    }
    // Must come before showMenu: taking the count is what makes the foreground windows create the
    // menu, so in the other order the first show could find none.
    window_.hold();
    showMenu();
    if (first) {
        fitContent();
    }
    window_.bringToFront();
}

void DesktopMainWindowController::fitContent()
{
    // The sizes are the content's, under the menu bar that the window holds here, which a
    // window of that size would take from the sections.
    QMainWindow* window = this->window();
    // Lays the window out now, so the sizes below take in the menu bar. With a bar 24 high, the
    // content is 920 by 616, chrome is 0 by 24, and the window grows to 920 by 664.
    window->layout()->invalidate();
    window->layout()->activate();
    const QSize chrome = window->size() - window->centralWidget()->size();
    window->resize(QSize(kWidth, kHeight) + chrome);
}

void DesktopMainWindowController::buildWindow(DictationController& controller)
{
    window_.adopt(std::make_unique<QMainWindow>(), [this] { releaseActivation(); });
    QMainWindow* window = this->window();
    window->setWindowTitle(QStringLiteral("Sorbelin"));
    window->setObjectName(QStringLiteral("mainWindow"));
    setRoot(controller);
    window->resize(kWidth, kHeight);
    window->setMinimumSize(kMinimumWidth, kMinimumHeight);
}

void DesktopMainWindowController::setRoot(DictationController& controller)
{
    UpdateController* shownUpdates = updates;
    if (!shownUpdates) {
        // Made once and reused by later roots, and owned here so that it outlives the views bound
        // to it.
        if (!ownUpdates_) {
            ownUpdates_ = std::make_unique<UpdateController>(defaults_);
        }
        shownUpdates = ownUpdates_.get();
    }
    // The old root goes with the replacement; the views bound to it go with it.
    window()->setCentralWidget(new MainWindowRoot(controller, *shownUpdates, sections_));
}

void DesktopMainWindowController::setUpdates(UpdateController& controller)
{
    updates = &controller;
    // Before the first show there is no root to replace; buildWindow picks up the stored
    // controller then.
    if (window() && session) {
        setRoot(*session);
    }
}

void DesktopMainWindowController::releaseActivation()
{
    window_.release();
}

void DesktopMainWindowController::showMenu()
{
    QMenu* menu = foreground_.mainMenu();
    if (!menu || !window()) {
        return;
    }
    QMenuBar* bar = window()->menuBar();
    // Reopening the kept window runs this again, and the test stops a second copy of the menu.
    if (!bar->actions().contains(menu->menuAction())) {
        bar->addMenu(menu);
    }
}
