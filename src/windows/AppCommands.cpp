/*
 * Carries out the menu and command key actions by forwarding them to the window controllers and
 * the quit callback. With no session attached, a setup request is dropped while a settings request
 * is kept.
 */
#include "windows/AppCommands.h"

#include "dictation/controller/DictationController.h"
#include "dictation/controller/WindowControllers.h"

AppCommands::AppCommands(MainWindowController& mainWindow, SetupWindowController& setupWindow,
                         std::function<void()> quit)
    : mainWindow_(mainWindow), setupWindow_(setupWindow), quit_(std::move(quit))
{
}

void AppCommands::showSettings()
{
    openGeneralSettings(mainWindow_);
}

void AppCommands::showSetup()
{
    if (DictationController* session = setupWindow_.session) {
        setupWindow_.show(*session);
    }
}

void AppCommands::terminate()
{
    if (quit_) {
        quit_();
    }
}

void openGeneralSettings(MainWindowController& mainWindow)
{
    // Stored before the session is tested, so the section survives when there is none. With a
    // session, the section is set before the window shows.
    mainWindow.pendingSection = MainWindowSection::general;
    DictationController* session = mainWindow.session;
    if (!session) {
        mainWindow.needsShow = true;
        return;
    }
    session->setMainSection(MainWindowSection::general);
    mainWindow.pendingSection.reset();
    mainWindow.show(*session);
}
