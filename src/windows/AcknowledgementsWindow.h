#pragma once

#include "windows/CountedWindow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ForegroundWindows;

namespace platform {
class WindowSystem;
}

// The credits text among the application's resources: Resources/Acknowledgements.md first,
// then Acknowledgements.md at the top of the folder. A missing, unreadable or empty file, or
// one that is not UTF-8 text, counts as not there.
std::optional<QString> loadAcknowledgementsText(const QString& resourceFolder);

// The credits, rendered from Markdown, scrollable and selectable.
class AcknowledgementsView final : public QWidget {
    Q_OBJECT
public:
    explicit AcknowledgementsView(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }

private:
    QString text_;
};

// The one acknowledgements window; a new one first closes the one before. Main thread only.
class AcknowledgementsWindow {
public:
    AcknowledgementsWindow(ForegroundWindows& foreground, std::function<QString()> resourceFolder,
                           platform::WindowSystem* windowSystem);

    // "Acknowledgements…": reads the text again and opens a new window.
    void showAcknowledgementsWindow();

    QWidget* window() const { return window_.window(); }
    AcknowledgementsView* view() const;

private:
    void acknowledgementsWindowDidClose();

    std::function<QString()> resourceFolder_;
    CountedWindow window_;
};
