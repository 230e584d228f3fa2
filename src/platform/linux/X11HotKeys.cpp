#include "platform/linux/X11HotKeys.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace platform::linux_ {

namespace {

// Repeats of a held key follow each other far faster than this (the longest repeat delay the
// desktops offer is 2 s); a press after a longer quiet spell is a new press whose release went
// elsewhere (a screen locker grabbed the keyboard), and without this the chord would stay down.
constexpr xcb_timestamp_t repeatGapLimitMs = 3000;

constexpr quint16 chordModifierMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

quint16 xModifiers(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & hotkeymods::control) {
        mask |= XCB_MOD_MASK_CONTROL;
    }
    if (modifiers & hotkeymods::alt) {
        mask |= XCB_MOD_MASK_1;
    }
    if (modifiers & hotkeymods::shift) {
        mask |= XCB_MOD_MASK_SHIFT;
    }
    if (modifiers & hotkeymods::super) {
        mask |= XCB_MOD_MASK_4;
    }
    return mask;
}

// The modifier bit that Num Lock sets on this keyboard (usually Mod2).
quint16 findNumLockMask(Display* display)
{
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map || numLock == 0) {
        if (map) {
            XFreeModifiermap(map);
        }
        return quint16(XCB_MOD_MASK_2);
    }
    quint16 mask = 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            if (map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                mask = static_cast<quint16>(1u << modifier);
            }
        }
    }
    XFreeModifiermap(map);
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}

}  // namespace

X11HotKeys::X11HotKeys(Clock& clock, RepeatDetection detection)
    : clock_(clock), detection_(detection), session_(X11Session::current())
{
    if (session_) {
        numLockMask_ = findNumLockMask(session_->display());
    }
}

X11HotKeys::~X11HotKeys()
{
    if (filtering_ && qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
    }
}

bool X11HotKeys::installHandler(Handler handler)
{
    if (!session_) {
        return false;
    }
    handler_ = std::move(handler);
    if (!filtering_) {
        // Without this a held key repeats as release-press pairs, which would look like the
        // hold-to-talk chord coming up and going down again.
        if (detection_ == RepeatDetection::server) {
            Bool supported = False;
            if (!XkbSetDetectableAutoRepeat(session_->display(), True, &supported) || !supported) {
                detection_ = RepeatDetection::timeStamps;
            }
        }
        qGuiApp->installNativeEventFilter(this);
        filtering_ = true;
    }
    return true;
}

std::vector<quint16> X11HotKeys::lockVariants() const
{
    return {0, XCB_MOD_MASK_LOCK, numLockMask_, static_cast<quint16>(XCB_MOD_MASK_LOCK | numLockMask_)};
}

std::optional<HotKeyService::Ref> X11HotKeys::registerHotKey(quint32 keysym, quint32 modifiers, quint32 identifier)
{
    if (!session_) {
        return std::nullopt;
    }
    const KeyCode keycode = XKeysymToKeycode(session_->display(), keysym);
    if (keycode == 0) {
        return std::nullopt;
    }
    Grab grab{static_cast<xcb_keycode_t>(keycode), xModifiers(modifiers), identifier, false, 0, std::nullopt};
    xcb_connection_t* c = session_->connection();
    const auto variants = lockVariants();
    std::vector<xcb_void_cookie_t> cookies;
    for (quint16 variant : variants) {
        cookies.push_back(xcb_grab_key_checked(c, 1, session_->root(), grab.modifiers | variant, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    // Another program holding any variant (BadAccess) means the chord is not ours.
    bool refused = false;
    for (auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        ungrab(grab, variants.size());
        return std::nullopt;
    }
    const Ref ref = nextRef_++;
    grabs_[ref] = grab;
    return ref;
}

void X11HotKeys::ungrab(const Grab& grab, size_t variants)
{
    // Ungrabbing a variant another client holds does nothing to that client's grab.
    const auto all = lockVariants();
    for (size_t i = 0; i < variants && i < all.size(); ++i) {
        xcb_ungrab_key(session_->connection(), grab.keycode, session_->root(), grab.modifiers | all[i]);
    }
    xcb_flush(session_->connection());
}

void X11HotKeys::unregisterHotKey(Ref ref)
{
    const auto found = grabs_.find(ref);
    if (found == grabs_.end()) {
        return;
    }
    const Grab grab = found->second;
    grabs_.erase(found);
    // Two registrations may share a grab (the cancel chord equal to a released toggle).
    for (const auto& [other, g] : grabs_) {
        if (g.keycode == grab.keycode && g.modifiers == grab.modifiers) {
            return;
        }
    }
    ungrab(grab, lockVariants().size());
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || grabs_.empty()) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
        return false;
    }
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->root != session_->root()) {
        return false;
    }
    const quint16 state = key->state & chordModifierMask;
    for (auto& [ref, grab] : grabs_) {
        if (grab.keycode != key->detail) {
            continue;
        }
        if (type == XCB_KEY_PRESS) {
            if (grab.modifiers != state) {
                continue;
            }
            // The second half of a repeat pair: the key never came up.
            if (grab.pendingRelease && *grab.pendingRelease == key->time) {
                grab.pendingRelease.reset();
                grab.lastPress = key->time;
                return true;
            }
            if (grab.pendingRelease) {
                deliverPendingRelease(ref, *grab.pendingRelease);
            }
            const bool repeat = grab.down && key->time - grab.lastPress < repeatGapLimitMs;
            const bool releaseMissed = grab.down && !repeat;
            grab.lastPress = key->time;
            if (repeat) {
                return true;
            }
            grab.down = true;
            if (handler_) {
                if (releaseMissed) {
                    handler_(HotKeyEvent{grab.identifier, true});
                }
                handler_(HotKeyEvent{grab.identifier, false});
            }
            return true;
        }
        // The modifiers may already be up when the key comes up.
        if (grab.down) {
            if (!grab.pendingRelease) {
                handleRelease(ref, grab, key->time);
            }
            return true;
        }
    }
    return false;
}

void X11HotKeys::handleRelease(Ref ref, Grab& grab, xcb_timestamp_t time)
{
    if (detection_ == RepeatDetection::server) {
        grab.down = false;
        if (handler_) {
            handler_(HotKeyEvent{grab.identifier, true});
        }
        return;
    }
    grab.pendingRelease = time;
    std::weak_ptr<int> alive = alive_;
    clock_.after(repeatPairWaitSeconds, [this, alive, ref, time] {
        if (alive.lock()) {
            deliverPendingRelease(ref, time);
        }
    });
}

void X11HotKeys::deliverPendingRelease(Ref ref, xcb_timestamp_t time)
{
    const auto found = grabs_.find(ref);
    if (found == grabs_.end() || found->second.pendingRelease != time) {
        return;
    }
    Grab& grab = found->second;
    grab.pendingRelease.reset();
    grab.down = false;
    if (handler_) {
        handler_(HotKeyEvent{grab.identifier, true});
    }
}

}  // namespace platform::linux_
