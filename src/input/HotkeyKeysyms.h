#pragma once

#include <QtGlobal>

#include <optional>

// Chords keep the virtual key codes of the original keyboard model as their identity; the X
// server speaks key symbols. This one table translates both ways.

// The key symbol (unshifted, as on a US layout) that a key code stands for; none for codes
// without a key on a PC keyboard.
std::optional<quint32> x11KeysymForKeyCode(quint32 keyCode);

// The key code of a key symbol. Shifted symbols of the US layout ("!", "A", the left tab of
// Shift-Tab) give the code of their key.
std::optional<quint32> keyCodeForX11Keysym(quint32 keysym);
