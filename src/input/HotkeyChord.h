#pragma once

#include <QByteArray>
#include "core/SettingsKeys.h"
#include <QMetaType>
#include <QString>
#include <Qt>

#include <array>
#include <map>
#include <optional>
#include <utility>

namespace platform {
class UserDefaults;
}

// One global shortcut: a key and a set of modifier keys. The key code is the virtual key code
// of the original keyboard model and stays the stored identity of a chord on every platform;
// HotkeyKeysyms.h maps it to the key symbols of the X server.
struct HotkeyChord {
    // The modifier mask.
    static constexpr quint32 command = 0x100;
    static constexpr quint32 shift = 0x200;
    static constexpr quint32 option = 0x800;
    static constexpr quint32 control = 0x1000;
    static constexpr quint32 allModifiers = command | shift | option | control;  // 0x1B00

    static constexpr quint32 spaceKeyCode = 49;
    static constexpr quint32 escapeKeyCode = 53;

    // The user-defaults key of each role.
    static inline const QString toggleKey = settings::toggleHotkey.name;
    static inline const QString holdKey = settings::holdHotkey.name;
    static inline const QString cancelKey = settings::cancelHotkey.name;

    quint32 keyCode = spaceKeyCode;
    quint32 modifiers = option;

    static HotkeyChord optionSpace() { return {spaceKeyCode, option}; }
    static HotkeyChord controlOptionSpace() { return {spaceKeyCode, control | option}; }
    // The toggle chord of an installation that has none of its own: Ctrl+Alt+Space. Alt+Space
    // opens the window menu on GNOME, Cinnamon, MATE and Xfce and the launcher on KDE Plasma,
    // so it would not register on most desktops; none of them binds Ctrl+Alt+Space by default.
    static HotkeyChord defaultToggle() { return controlOptionSpace(); }
    static HotkeyChord escape() { return {escapeKeyCode, 0}; }

    friend bool operator==(const HotkeyChord&, const HotkeyChord&) = default;

    // Required of the toggle and hold-to-talk chords.
    bool isValidWithModifier() const;
    // Required of the cancel chord: Escape and the function keys may stand alone.
    bool isValidAlone() const;
    static bool isModifierKey(quint32 keyCode);
    static bool isFunctionKey(quint32 keyCode);

    // Stored form: compact JSON, {"keyCode":49,"modifiers":2048}.
    QByteArray encoded() const;
    // None when the data is not an object with both members as integers in 0...4294967295.
    static std::optional<HotkeyChord> decode(const QByteArray& data);

    // The stored chord of each role, or the role's fallback (defaultToggle, none, Escape) when it
    // is absent, undecodable or not valid for the role. Nothing is written back.
    static HotkeyChord loadToggle(const platform::UserDefaults& defaults);
    static std::optional<HotkeyChord> loadHold(const platform::UserDefaults& defaults);
    static HotkeyChord loadCancel(const platform::UserDefaults& defaults);
    // Stores the encoded chord as data under the key; callers validate first.
    static void save(platform::UserDefaults& defaults, const HotkeyChord& chord, const QString& key);

    // Display name of a key ("Space", "Esc", "F5"), or "Key " and the code for keys without one.
    // Names are spelled as Qt spells the key in a shortcut ("PgUp", "Del", "Left"), so a chord
    // reads the same in our windows as beside the tray menu's item.
    static QString keyName(quint32 keyCode);
    // The table behind keyName, built once.
    static const std::map<quint32, QString>& keyNames();
    // The names of the set modifiers in the order Ctrl, Alt, Shift, Super, each followed by "+":
    // "Ctrl+Alt+". The keys are named as a Linux keyboard labels them; command is the Super key
    // the hotkey grab binds (Mod4).
    static QString modifierGlyphs(quint32 modifiers);
    // Each modifier bit with its name, in display order.
    static const std::array<std::pair<quint32, QString>, 4>& modifierNames();
    // Modifier names followed by the key name: "Alt+Space", "Shift+Super+F5", "Esc".
    QString displayText() const { return modifierGlyphs(modifiers) + keyName(keyCode); }

    // The modifier mask of a keyboard event's modifiers. Control, Alt, Shift and Meta (the
    // Super key on X11) stand for control, option, shift and command; the rest is dropped.
    static quint32 carbonModifiers(Qt::KeyboardModifiers modifiers);

    // The first pair of roles sharing one chord, as "Cancel uses the same keys as Toggle.";
    // none when all differ. The hold-to-talk role takes part only when a chord is given.
    static std::optional<QString> conflictMessage(const HotkeyChord& toggle, const std::optional<HotkeyChord>& hold,
                                                  const HotkeyChord& cancel);
};

Q_DECLARE_METATYPE(HotkeyChord)
