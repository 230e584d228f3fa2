/*
 * Ties a window, its close hook and one foreground count together, while keeping their lifetimes
 * apart: ending the window does not give the count back, only release does.
 */
#include "windows/CountedWindow.h"

#include "dictation/controller/ForegroundWindows.h"
#include "windows/WindowCloseHook.h"
#include "windows/WindowPresentation.h"

CountedWindow::CountedWindow(ForegroundWindows& foreground, platform::WindowSystem* windowSystem)
    : foreground_(foreground), windowSystem_(windowSystem)
{
}

CountedWindow::~CountedWindow()
{
    destroy();
}

void CountedWindow::adopt(std::unique_ptr<QWidget> window, std::function<void()> onClose)
{
    hook_ = std::make_unique<WindowCloseHook>(*window);
    hook_->onClose = std::move(onClose);
    // From here only a QPointer refers to the window, so it reads as null if Qt deletes the window
    // elsewhere.
    window_ = window.release();
    placed_ = false;
}

bool CountedWindow::hold()
{
    if (holding_) {
        return false;
    }
    foreground_.enterForegroundWindow();
    holding_ = true;
    return true;
}

void CountedWindow::release()
{
    if (!holding_) {
        return;
    }
    // Cleared before the call out, so a nested release returns early and the count is given back
    // once.
    holding_ = false;
    foreground_.leaveForegroundWindow();
}

void CountedWindow::bringToFront()
{
    if (!window_) {
        return;
    }
    if (!placed_) {
        centreWindow(*window_);
        placed_ = true;
    }
    bringWindowToFront(*window_, windowSystem_);
}

void CountedWindow::destroy()
{
    if (hook_) {
        // Silenced first, so a close delivered during the deletion does not reach the owner.
        hook_->onClose = [] {};
    }
    delete window_.data();
    window_.clear();
    hook_.reset();
}

void CountedWindow::discardLater()
{
    if (window_) {
        window_->deleteLater();
    }
    window_.clear();
    if (hook_) {
        hook_->onClose = [] {};
        hook_.release()->deleteLater();
    }
}
