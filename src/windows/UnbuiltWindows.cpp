/*
 * Stores the controller last passed to show as session, without showing a window.
 */
#include "windows/UnbuiltWindows.h"

#include "dictation/DictationController.h"

void UnbuiltMainWindowController::show(DictationController& controller)
{
    session = &controller;
}

void UnbuiltSetupWindowController::show(DictationController& controller)
{
    session = &controller;
}
