#include "windows/DesktopSetupWindowController.h"

#include "dictation/controller/DictationController.h"
#include "windows/DesktopForegroundWindows.h"
#include "windows/SetupRootView.h"
#include "windows/SetupSteps.h"
#include "windows/WindowCloseHook.h"
#include "windows/WindowPresentation.h"

#include <QVBoxLayout>
#include <QWidget>

DesktopSetupWindowController::DesktopSetupWindowController(DesktopForegroundWindows& foreground,
                                                           platform::Clock& clock, TextInserter& inserter,
                                                           platform::WindowSystem* windowSystem)
    : foreground_(foreground), clock_(clock), inserter_(inserter), windowSystem_(windowSystem)
{
}

DesktopSetupWindowController::~DesktopSetupWindowController()
{
    pollTimer_.cancel();
    if (hook_) {
        hook_->onClose = [] {};
    }
    window_.reset();
}

void DesktopSetupWindowController::show(DictationController& controller)
{
    session = &controller;
    if (!window_) {
        buildWindow(controller);
        if (!window_) {
            return;
        }
    }
    // Counted by whether the window holds its count, not by whether it is visible: a window
    // hidden without closing still holds one.
    if (!holdingActivation_) {
        foreground_.enterForegroundWindow();
        holdingActivation_ = true;
        startPolling();
    }
    if (!didPlace_) {
        centreWindow(*window_);
        didPlace_ = true;
    }
    const bool wasVisible = window_->isVisible();
    bringWindowToFront(*window_, windowSystem_);
    if (!wasVisible) {
        // Linux has no trust prompt to offer; reading the permissions afresh is what is left.
        controller.refreshPermissions();
    }
}

void DesktopSetupWindowController::close()
{
    if (window_) {
        window_->close();
    }
}

void DesktopSetupWindowController::buildWindow(DictationController& controller)
{
    window_ = std::make_unique<QWidget>(
        nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setWindowTitle(QStringLiteral("Setup"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new SetupRootView(controller, inserter_);
    layout->addWidget(root);
    const int fitting = root->hasHeightForWidth() ? root->heightForWidth(kSetupWindowWidth) : root->sizeHint().height();
    window_->setFixedSize(kSetupWindowWidth, setupContentHeight(fitting));
    hook_ = std::make_unique<WindowCloseHook>(*window_);
    hook_->onClose = [this] { stop(); };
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
    if (!holdingActivation_) {
        return;
    }
    holdingActivation_ = false;
    foreground_.leaveForegroundWindow();
}
