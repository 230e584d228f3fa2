/*
 * Pastes into the focused window by having the X server fake the key presses and releases of a
 * shortcut. The constructor settles once whether a session and the XTest extension exist, and a
 * paste is refused unless both do. The scan for held modifiers serves both the plain query and the
 * paste, which lifts those keys before it presses its own.
 */
#include "platform/linux/X11KeyEvents.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <memory>

namespace platform::linux_ {

X11KeyEvents::X11KeyEvents() : session_(X11Session::current())
{
    if (!session_) {
        return;
    }
    // xcb caches this answer and keeps ownership of it, so unlike other replies it must not be
    // freed.
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(session_->connection(), &xcb_test_id);
    available_ = extension && extension->present;
}

std::vector<xcb_keycode_t> X11KeyEvents::heldModifierKeys() const
{
    std::vector<xcb_keycode_t> held;
    if (!session_) {
        return held;
    }
    xcb_connection_t* c = session_->connection();
    XcbReply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    XModifierKeymap* map = XGetModifierMapping(session_->display());
    if (!keymap || !map) {
        if (map) {
            XFreeModifiermap(map);
        }
        return held;
    }
    // Shift, Control, Mod1 (Alt) and Mod4 (Super); the lock keys stay as they are.
    for (int modifier : {ShiftMapIndex, ControlMapIndex, Mod1MapIndex, Mod4MapIndex}) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            // The keymap has one bit per keycode: keycode 37 is bit 5 of byte 4. Unused slots of
            // the modifier map hold 0 and are skipped.
            if (code != 0 && (keymap->keys[code / 8] & (1 << (code % 8)))) {
                held.push_back(static_cast<xcb_keycode_t>(code));
            }
        }
    }
    XFreeModifiermap(map);
    return held;
}

bool X11KeyEvents::modifiersHeld()
{
    return !heldModifierKeys().empty();
}

bool X11KeyEvents::fake(uint8_t type, xcb_keycode_t keycode) const
{
    xcb_connection_t* c = session_->connection();
    const auto cookie = xcb_test_fake_input_checked(c, type, keycode, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    // Checking waits for the server's answer, so a refused event is known before the next one is
    // sent.
    if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
        std::free(error);
        return false;
    }
    return true;
}

bool X11KeyEvents::postPaste(PasteKeystroke keystroke)
{
    if (!session_ || !available_) {
        return false;
    }
    Display* display = session_->display();
    const auto control = static_cast<xcb_keycode_t>(XKeysymToKeycode(display, XK_Control_L));
    const auto shift = static_cast<xcb_keycode_t>(XKeysymToKeycode(display, XK_Shift_L));
    const auto v = static_cast<xcb_keycode_t>(XKeysymToKeycode(display, XK_v));
    const bool withShift = keystroke == PasteKeystroke::controlShiftV;
    // A keysym that no key produces gives keycode 0. Testing this before the first fake event
    // means such a failure leaves the keyboard state untouched.
    if (control == 0 || v == 0 || (withShift && shift == 0)) {
        return false;
    }
    // A modifier still down (the chord's Alt, say) would turn Control-V into another shortcut.
    for (xcb_keycode_t held : heldModifierKeys()) {
        fake(XCB_KEY_RELEASE, held);
    }
    bool posted = fake(XCB_KEY_PRESS, control);
    if (withShift) {
        posted = posted && fake(XCB_KEY_PRESS, shift);
    }
    // The short circuit stops further presses once one has been refused.
    posted = posted && fake(XCB_KEY_PRESS, v);
    // Whatever went down comes up again, even after a failure.
    fake(XCB_KEY_RELEASE, v);
    if (withShift) {
        fake(XCB_KEY_RELEASE, shift);
    }
    fake(XCB_KEY_RELEASE, control);
    xcb_flush(session_->connection());
    return posted;
}

}  // namespace platform::linux_
