#include "windows/RecorderKeyEvents.h"

#include "input/HotkeyKeysyms.h"

#include <QKeyEvent>

namespace {

// The chord modifier a modifier key stands for: 0 for modifier keys outside chords, none for
// the other keys.
std::optional<quint32> modifierOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return HotkeyChord::control;
    case Qt::Key_Alt:
        return HotkeyChord::option;
    case Qt::Key_Shift:
        return HotkeyChord::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return HotkeyChord::command;
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return 0;
    default:
        return std::nullopt;
    }
}

// The X key symbol of the key; Qt gives it as the native key on X11, and the platforms without
// one (offscreen) name Latin-1 keys by their symbol.
quint32 keysymOf(const QKeyEvent& event)
{
    if (event.nativeVirtualKey() != 0) {
        return event.nativeVirtualKey();
    }
    const int key = event.key();
    if (key > 0 && key < 0x100) {
        return quint32(key);
    }
    if (key == Qt::Key_Escape) {
        return 0xff1b;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        return 0xffbe + quint32(key - Qt::Key_F1);
    }
    return 0;
}

// Outside every chord's key range, so such a key is refused.
constexpr quint32 kUnknownKeyCode = 0xffff;

}  // namespace

std::optional<RecorderKeyEvent> recorderKeyEvent(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) {
        return std::nullopt;
    }
    const auto& key = static_cast<const QKeyEvent&>(event);
    const bool press = event.type() == QEvent::KeyPress;
    quint32 modifiers = HotkeyChord::carbonModifiers(key.modifiers());
    if (const std::optional<quint32> own = modifierOfKey(key.key())) {
        // X reports the modifiers as they were before the key, so the key's own is added on a
        // press and taken away on its release.
        modifiers = press ? (modifiers | *own) : (modifiers & ~*own);
        return RecorderKeyEvent{RecorderKeyEvent::Type::modifiersChanged, 0, modifiers, false};
    }
    if (!press) {
        return std::nullopt;
    }
    const quint32 keyCode = keyCodeForX11Keysym(keysymOf(key)).value_or(kUnknownKeyCode);
    return RecorderKeyEvent{RecorderKeyEvent::Type::keyDown, keyCode, modifiers, key.isAutoRepeat()};
}
