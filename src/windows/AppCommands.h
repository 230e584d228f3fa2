#pragma once

#include <functional>

class MainWindowController;
class SetupWindowController;

// The targets of the application menu's rows and of the command keys. One per application.
class AppCommands {
public:
    AppCommands(MainWindowController& mainWindow, SetupWindowController& setupWindow, std::function<void()> quit);

    // "Settings…" and Ctrl+,.
    void showSettings();
    // "Setup…": the setup window for the dictation controller last attached to it, if it lives.
    void showSetup();
    // "Quit Sorbelin" and Ctrl+Q.
    void terminate();

private:
    MainWindowController& mainWindow_;
    SetupWindowController& setupWindow_;
    std::function<void()> quit_;
};

// Opens the main window on General, or keeps the request for the dictation controller that
// has not attached itself yet.
void openGeneralSettings(MainWindowController& mainWindow);
