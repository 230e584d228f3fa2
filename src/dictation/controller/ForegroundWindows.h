#pragma once

#include <QString>

// The windows subsystem's steps around a window or modal dialog that the user works in, and
// the transcript window of "Transcribe File…". Main thread only.
class ForegroundWindows {
public:
    virtual ~ForegroundWindows() = default;

    // A counted window or dialog is shown / has closed.
    virtual void enterForegroundWindow() = 0;
    virtual void leaveForegroundWindow() = 0;
    // Shows the text that was just copied, in a window of its own.
    virtual void showTranscriptResult(const QString& text) = 0;
};
