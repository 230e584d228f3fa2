#pragma once

#include "dictation/controller/ForegroundWindows.h"

// The foreground steps for an application built before its windows exist: the count of open
// windows is kept, and the transcript window is not shown (the text is on the clipboard).
class PlainForegroundWindows final : public ForegroundWindows {
public:
    void enterForegroundWindow() override { ++count_; }
    void leaveForegroundWindow() override { count_ = count_ > 0 ? count_ - 1 : 0; }
    void showTranscriptResult(const QString&) override {}

    int count() const { return count_; }

private:
    int count_ = 0;
};
