#pragma once

#include "platform/KeyEvents.h"
#include "platform/linux/X11Session.h"

namespace platform::linux_ {

// Synthetic keystrokes through the XTest extension, into the window with the input focus.
class X11KeyEvents final : public KeyEvents {
public:
    X11KeyEvents();

    bool modifiersHeld() override;
    bool postPaste(PasteKeystroke keystroke) override;

    // Whether the X server offers XTest at all.
    bool available() const { return available_; }

private:
    // Keycodes of the keys bound to Shift, Control, Alt (Mod1) and Super (Mod4) that are down.
    std::vector<xcb_keycode_t> heldModifierKeys() const;
    bool fake(uint8_t type, xcb_keycode_t keycode) const;

    std::optional<X11Session> session_;
    bool available_ = false;
};

}  // namespace platform::linux_
