/*
 * Centres a window on its screen and brings a window to the front.
 */
#include "windows/WindowPresentation.h"

#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centreWindow(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    // Leaves out space reserved for panels and docks.
    const QRect area = screen->availableGeometry();
    const QSize size = window.frameGeometry().size();
    window.move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void bringWindowToFront(QWidget& window, platform::WindowSystem* windowSystem)
{
    // Shown first, since a hidden window cannot be activated.
    window.show();
    window.raise();
    window.activateWindow();
    // Without a window system the desktop move is skipped.
    if (windowSystem) {
        windowSystem->moveToCurrentDesktop(window.winId());
    }
}
