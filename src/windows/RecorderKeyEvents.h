#pragma once

#include "windows/HotkeyRecorderModel.h"

#include <optional>

class QEvent;

// A Qt key event as the recorder reads it: the key's stored key code (through the X key
// symbol) and the chord modifiers held. A press or release of a modifier key is a change of
// the modifiers; the release of any other key is none.
std::optional<RecorderKeyEvent> recorderKeyEvent(const QEvent& event);
