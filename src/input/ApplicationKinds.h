#pragma once

#include "platform/Workspace.h"

// Applications that need a rule of their own when text is pasted into them, recognised by
// their window class on X11 (compared without regard to case).
enum class ApplicationKind {
    other,
    // File managers: paste only into a text field (rename, location bar), never into the
    // file list, where a paste would copy files.
    fileManager,
    // Applications built on Electron, whose accessibility tree exists only on request.
    electron,
    // Terminal emulators: Control-V inserts the next character literally there, so the paste
    // keystroke is Control-Shift-V.
    terminal,
};

ApplicationKind applicationKind(const platform::RunningApplication& app);
