#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Tells its owner that a window is closing, by the user's close button or by a close() call.
// A window that is only hidden, or destroyed at the end of the run, does not count as closed.
class WindowCloseHook final : public QObject {
    Q_OBJECT
public:
    explicit WindowCloseHook(QWidget& window, QObject* parent = nullptr);

    std::function<void()> onClose = [] {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
