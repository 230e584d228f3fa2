#pragma once

#include "input/HotkeyChord.h"
#include "platform/HotKeys.h"

#include <functional>
#include <optional>

namespace platform {
class Clock;
}

// Registers the toggle, hold-to-talk and cancel chords as system-wide hot keys and turns
// their presses and releases into four callbacks on the main queue. It only registers,
// unregisters and delivers; the dictation controller decides when each chord is registered.
// Main thread only.
//
// A concrete class over platform::HotKeyService: tests build one over a recording double.
class HotkeyMonitor {
public:
    using Callback = std::function<void()>;

    // Registration identifiers of the three roles.
    static constexpr quint32 toggleIdentifier = 1;
    static constexpr quint32 cancelIdentifier = 2;
    static constexpr quint32 holdIdentifier = 3;

    HotkeyMonitor(platform::HotKeyService& hotKeys, platform::Clock& mainQueue);
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    // The one monitor of the process, installed by the application at start-up.
    static HotkeyMonitor& shared();
    static bool hasShared();
    static void setShared(HotkeyMonitor* monitor);

    // Set directly by the controller; a later assignment replaces the earlier one. Read when
    // an event is dispatched, so a callback set after the press still runs.
    Callback onToggle;
    Callback onCancel;
    Callback onHoldDown;
    Callback onHoldUp;

    // Registers the toggle chord (valid with a modifier). The same chord with a live
    // registration gives true at once; on failure the previous chord stays registered.
    bool setToggle(const HotkeyChord& chord);
    // Releases any hold-to-talk registration, then registers the chord; none gives true.
    bool setHold(const std::optional<HotkeyChord>& chord);
    // Releases any cancel registration, then registers the chord (valid alone) when active.
    bool setCancel(bool active, const HotkeyChord& chord);
    // For the recorder and the file panel: the chords stay remembered for re-registering.
    void unregisterToggleAndHold();
    void unregisterCancel();

    // Installs the event handler once; a failed installation is tried again next time.
    void installHandler();

    // The toggle chord of the current (or last) toggle registration.
    const HotkeyChord& chord() const { return chord_; }
    // The hold-to-talk chord last registered.
    const std::optional<HotkeyChord>& holdChord() const { return holdChord_; }
    bool cancelRegistered() const { return cancelRegistered_; }

    // The live registrations.
    const std::optional<platform::HotKeyService::Ref>& toggleRef() const { return toggleRef_; }
    const std::optional<platform::HotKeyService::Ref>& holdRef() const { return holdRef_; }
    bool installed() const { return installed_; }

private:
    std::optional<platform::HotKeyService::Ref> registerChord(const HotkeyChord& chord, quint32 identifier);
    void release(std::optional<platform::HotKeyService::Ref>& ref);
    void receive(const platform::HotKeyEvent& event);
    void dispatch(quint32 identifier, bool released);

    platform::HotKeyService& hotKeys_;
    platform::Clock& mainQueue_;
    HotkeyChord chord_ = HotkeyChord::defaultToggle();
    std::optional<HotkeyChord> holdChord_;
    bool cancelRegistered_ = false;
    std::optional<platform::HotKeyService::Ref> toggleRef_;
    std::optional<platform::HotKeyService::Ref> cancelRef_;
    std::optional<platform::HotKeyService::Ref> holdRef_;
    bool installed_ = false;
};

// The key symbol and modifier keys that register a chord on the desktop; none when the chord's
// key has no key on a PC keyboard.
struct HotKeyGrab {
    quint32 keysym = 0;
    quint32 modifiers = 0;
};
std::optional<HotKeyGrab> hotKeyGrabForChord(const HotkeyChord& chord);
