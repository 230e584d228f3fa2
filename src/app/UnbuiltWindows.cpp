/*
 * Each show keeps only the controller's address in session; a later call replaces it.
 */
#include "app/UnbuiltWindows.h"

#include "dictation/controller/DictationController.h"

void UnbuiltMainWindowController::show(DictationController& controller)
{
    session = &controller;
}

void UnbuiltSetupWindowController::show(DictationController& controller)
{
    session = &controller;
}
