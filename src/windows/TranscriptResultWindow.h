#pragma once

#include "windows/CountedWindow.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class ForegroundWindows;

namespace platform {
class Pasteboard;
class WindowSystem;
}  // namespace platform

// The content of the transcript window: the text, verbatim and selectable, with Copy and Done.
class TranscriptResultView final : public QWidget {
    Q_OBJECT
public:
    TranscriptResultView(QString text, platform::Pasteboard& pasteboard, std::function<void()> onClose,
                         QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    // Replaces whatever the clipboard holds with the text, as plain text.
    void copyText();

private:
    QString text_;
    platform::Pasteboard& pasteboard_;
    std::function<void()> onClose_;
};

// The one transcript window of "Transcribe File…" whose text did not go into the history. A
// new one first closes the one before, so at most one window holds a count. Main thread only.
class TranscriptResultWindow {
public:
    TranscriptResultWindow(ForegroundWindows& foreground, platform::Pasteboard& pasteboard,
                           platform::WindowSystem* windowSystem);

    void showTranscriptResult(const QString& text);
    void closeTranscriptResult();

    QWidget* window() const { return window_.window(); }
    TranscriptResultView* view() const;

private:
    void transcriptResultDidClose();

    platform::Pasteboard& pasteboard_;
    CountedWindow window_;
};
