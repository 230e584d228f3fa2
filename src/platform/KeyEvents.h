#pragma once

namespace platform {

// Which keystroke pastes in the focused window.
enum class PasteKeystroke {
    controlV,       // most applications
    controlShiftV,  // terminal emulators, where Control-V inserts the next character literally
};

// Synthetic keyboard input into the focused window. Main thread only.
class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // Whether a modifier key (Control, Alt, Shift, Super) is held down now.
    virtual bool modifiersHeld() = 0;
    // Posts the paste keystroke. Modifiers still held are released first, since a paste
    // with the chord's modifier down reaches the application as another shortcut.
    // False when nothing was posted.
    virtual bool postPaste(PasteKeystroke keystroke) = 0;
};

}  // namespace platform
