#pragma once

#include "dictation/controller/WindowControllers.h"

// Window controllers for an application built before its windows exist: they remember the
// controller and show nothing.
class UnbuiltMainWindowController final : public MainWindowController {
public:
    void show(DictationController& controller) override;
};

class UnbuiltSetupWindowController final : public SetupWindowController {
public:
    void show(DictationController& controller) override;
};
