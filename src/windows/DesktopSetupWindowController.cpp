/*
 * Shows the setup window and polls permissions while it is open. The poll's life follows the
 * foreground count: show starts it when the count is newly taken, and the close hook runs stop,
 * which ends it and gives the count back. The window itself stays for the next show.
 */
#include "windows/DesktopSetupWindowController.h"

#include "dictation/controller/DictationController.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/SetupRootView.h"
#include "windows/SetupSteps.h"

#include <QVBoxLayout>
#include <QWidget>

DesktopSetupWindowController::DesktopSetupWindowController(DesktopForegroundWindows& foreground,
                                                           platform::Clock& clock, TextInserter& inserter,
                                                           platform::WindowSystem* windowSystem)
    : clock_(clock), inserter_(inserter), window_(foreground, windowSystem)
{
}

DesktopSetupWindowController::~DesktopSetupWindowController()
{
    // Cancelled by hand because destroy silences the close hook, so stop does not run here, and
    // the timer's callback uses this object.
    pollTimer_.cancel();
    window_.destroy();
}

void DesktopSetupWindowController::show(DictationController& controller)
{
    session = &controller;
    if (!window()) {
        buildWindow(controller);
    }
    // True only when the count was taken just now, so a repeated show leaves the running timer
    // alone.
    if (window_.hold()) {
        startPolling();
    }
    // Read before bringToFront, which shows the window and would make the answer true each time.
    const bool wasVisible = window()->isVisible();
    window_.bringToFront();
    if (!wasVisible) {
        // Linux has no trust prompt to offer; reading the permissions afresh is what is left.
        controller.refreshPermissions();
    }
}

void DesktopSetupWindowController::close()
{
    if (QWidget* window = this->window()) {
        window->close();
    }
}

void DesktopSetupWindowController::buildWindow(DictationController& controller)
{
    auto window = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Setup"));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new SetupRootView(controller, inserter_);
    layout->addWidget(root);
    // Content whose height depends on its width is measured at the window's fixed width; otherwise
    // the size hint decides.
    const int fitting = root->hasHeightForWidth() ? root->heightForWidth(kSetupWindowWidth) : root->sizeHint().height();
    window->setFixedSize(kSetupWindowWidth, setupContentHeight(fitting));
    // Adopted only after the size is set, since the unique_ptr is empty after the move.
    window_.adopt(std::move(window), [this] { stop(); });
}

void DesktopSetupWindowController::startPolling()
{
    pollTimer_.cancel();
    pollTimer_ = clock_.every(kPollSeconds, [this] {
        // The controller attached now, not one captured when the poll began.
        if (DictationController* attached = session) {
            attached->refreshPermissions();
        }
    });
}

void DesktopSetupWindowController::stop()
{
    pollTimer_.cancel();
    pollTimer_ = {};
    window_.release();
}
