#pragma once

#include "dictation/controller/HotkeyRecorder.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class ForegroundWindows;
class HotkeyRecorderModel;
class QLabel;
class QPushButton;

namespace platform {
class Workspace;
}

// The modal "Change Hotkey" window. While it is the key window it takes every key press; a
// key press elsewhere reaches its window as usual. Main thread only.
class HotkeyRecorderWindow final : public HotkeyRecorder {
public:
    struct Services {
        ForegroundWindows& foreground;
        platform::Workspace& workspace;
        // The main window when it exists, brought back to the front after the recorder.
        std::function<QWidget*()> mainWindow = [] { return nullptr; };
        // Key presses that another application-wide monitor acts on (the command keys) and
        // that the recorder therefore passes on.
        std::function<bool(const QKeyEvent&)> passesOn = [](const QKeyEvent&) { return false; };
    };

    explicit HotkeyRecorderWindow(Services services);
    ~HotkeyRecorderWindow() override;

    void present(const HotkeyChord& current, const std::optional<QString>& label, bool requireModifier,
                 bool escapeCloses, SaveCallback onSave) override;

    // The open window, for tests that drive it; null while none is open.
    QDialog* window() const { return window_; }
    // Runs while the window is open, once it is shown (tests press keys from here).
    std::function<void(QDialog&)> whileOpen;

    // The midpoint of the visible area of the screen under the mouse (else the primary one).
    static void centerOnMouseScreen(QWidget& window);

private:
    Services services_;
    QPointer<QDialog> window_;
};
