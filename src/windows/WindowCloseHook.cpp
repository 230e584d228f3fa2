#include "windows/WindowCloseHook.h"

#include <QEvent>
#include <QWidget>

WindowCloseHook::WindowCloseHook(QWidget& window, QObject* parent) : QObject(parent)
{
    window.installEventFilter(this);
}

bool WindowCloseHook::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close) {
        // A copy: the closure may replace itself or end the hook's window.
        const std::function<void()> closing = onClose;
        closing();
    }
    return QObject::eventFilter(watched, event);
}
