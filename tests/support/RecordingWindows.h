/*
 * Opens no window: each request raises a counter, and show also stores the controller's address in
 * the inherited session member, where the latest caller replaces the one before.
 */
#pragma once

#include "dictation/controller/WindowControllers.h"

#include <QStringList>

// Window controllers that record each request to show a window.
class RecordingMainWindow final : public MainWindowController {
public:
    void show(DictationController& controller) override
    {
        session = &controller;
        ++shows;
    }
    int shows = 0;
};

class RecordingSetupWindow final : public SetupWindowController {
public:
    void show(DictationController& controller) override
    {
        session = &controller;
        ++shows;
    }
    void close() override { ++closes; }
    int shows = 0;
    int closes = 0;
};
