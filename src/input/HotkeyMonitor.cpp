/*
 * Turns chords into system-wide key grabs and the resulting events into callbacks. Each setter
 * translates its chord to a key symbol and modifier mask, registers it under its role's identifier
 * and keeps the returned reference, which is what a later release hands back to the service.
 * Events travel the other way: the handler reduces an event to an identifier and a released flag,
 * posts both to the main queue, and the callback is picked there. The setters install the handler
 * themselves, just before they register.
 */
#include "input/HotkeyMonitor.h"

#include "input/HotkeyKeysyms.h"
#include "platform/Clock.h"

#include <cassert>

namespace {

HotkeyMonitor* sharedMonitor = nullptr;

}  // namespace

std::optional<HotKeyGrab> hotKeyGrabForChord(const HotkeyChord& chord)
{
    // The key decides whether a grab exists at all; the modifiers merely add bits. Control with
    // Shift gives a mask with both bits set, and a chord without modifiers gives a mask of 0.
    const auto keysym = x11KeysymForKeyCode(chord.keyCode);
    if (!keysym) {
        return std::nullopt;
    }
    // Command is the Super key: the key beside Alt that desktops leave to shortcuts.
    quint32 modifiers = 0;
    if (chord.modifiers & HotkeyChord::control) {
        modifiers |= platform::hotkeymods::control;
    }
    if (chord.modifiers & HotkeyChord::option) {
        modifiers |= platform::hotkeymods::alt;
    }
    if (chord.modifiers & HotkeyChord::shift) {
        modifiers |= platform::hotkeymods::shift;
    }
    if (chord.modifiers & HotkeyChord::command) {
        modifiers |= platform::hotkeymods::super;
    }
    return HotKeyGrab{*keysym, modifiers};
}

HotkeyMonitor::HotkeyMonitor(platform::HotKeyService& hotKeys, platform::Clock& mainQueue)
    : hotKeys_(hotKeys), mainQueue_(mainQueue)
{
}

HotkeyMonitor& HotkeyMonitor::shared()
{
    assert(sharedMonitor && "the application installs the hotkey monitor at start-up");
    return *sharedMonitor;
}

bool HotkeyMonitor::hasShared()
{
    return sharedMonitor != nullptr;
}

// The pointer is not owned, so the caller keeps the monitor alive while it is installed. Passing
// null clears it, after which hasShared() gives false.
void HotkeyMonitor::setShared(HotkeyMonitor* monitor)
{
    sharedMonitor = monitor;
}

void HotkeyMonitor::installHandler()
{
    if (installed_) {
        return;
    }
    installed_ = hotKeys_.installHandler([this](const platform::HotKeyEvent& event) { receive(event); });
}

bool HotkeyMonitor::setToggle(const HotkeyChord& chord)
{
    if (!chord.isValidWithModifier()) {
        return false;
    }
    installHandler();
    // Both conditions matter: unregisterToggleAndHold() leaves chord_ in place but empties
    // toggleRef_, and the same chord must then be registered again.
    if (chord == chord_ && toggleRef_) {
        return true;
    }
    const auto ref = registerChord(chord, toggleIdentifier);
    if (!ref) {
        return false;
    }
    // The new chord is live before the old one goes, so a failure never leaves none.
    release(toggleRef_);
    toggleRef_ = ref;
    chord_ = chord;
    return true;
}

bool HotkeyMonitor::setHold(const std::optional<HotkeyChord>& chord)
{
    // Unlike the toggle, the old registration goes first. After a failure below, no hold chord is
    // live, while holdChord_ still names the one registered before.
    release(holdRef_);
    if (!chord) {
        holdChord_.reset();
        return true;
    }
    if (!chord->isValidWithModifier()) {
        return false;
    }
    installHandler();
    const auto ref = registerChord(*chord, holdIdentifier);
    if (!ref) {
        return false;
    }
    holdRef_ = ref;
    holdChord_ = chord;
    return true;
}

bool HotkeyMonitor::setCancel(bool active, const HotkeyChord& chord)
{
    release(cancelRef_);
    if (active && chord.isValidAlone()) {
        installHandler();
        cancelRef_ = registerChord(chord, cancelIdentifier);
    }
    // Covers three cases at once: inactive, a chord not valid alone and a refused registration all
    // leave cancelRef_ empty and give false.
    cancelRegistered_ = cancelRef_.has_value();
    return cancelRegistered_;
}

void HotkeyMonitor::unregisterToggleAndHold()
{
    release(toggleRef_);
    release(holdRef_);
}

void HotkeyMonitor::unregisterCancel()
{
    release(cancelRef_);
    cancelRegistered_ = false;
}

std::optional<platform::HotKeyService::Ref> HotkeyMonitor::registerChord(const HotkeyChord& chord,
                                                                         quint32 identifier)
{
    const auto grab = hotKeyGrabForChord(chord);
    if (!grab) {
        return std::nullopt;
    }
    return hotKeys_.registerHotKey(grab->keysym, grab->modifiers, identifier);
}

void HotkeyMonitor::release(std::optional<platform::HotKeyService::Ref>& ref)
{
    if (!ref) {
        return;
    }
    hotKeys_.unregisterHotKey(*ref);
    // Emptying the reference makes a second release do nothing, so callers need not check whether
    // a registration is live.
    ref.reset();
}

void HotkeyMonitor::receive(const platform::HotKeyEvent& event)
{
    // An event that does not say which chord it is counts as the toggle.
    const quint32 identifier = event.identifier.value_or(toggleIdentifier);
    const bool released = event.released;
    // Never run a callback inside the event handler: the callbacks start and stop takes.
    mainQueue_.post([this, identifier, released] { dispatch(identifier, released); });
}

void HotkeyMonitor::dispatch(quint32 identifier, bool released)
{
    const auto run = [](const Callback& callback) {
        if (callback) {
            callback();
        }
    };
    // Hold is the one role that uses both edges of the key. A release of identifier 1 or 2 ends at
    // the check below, so one press and release of the toggle runs onToggle once.
    if (identifier == holdIdentifier) {
        run(released ? onHoldUp : onHoldDown);
        return;
    }
    if (released) {
        return;
    }
    run(identifier == cancelIdentifier ? onCancel : onToggle);
}
