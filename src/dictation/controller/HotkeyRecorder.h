#pragma once

#include "input/HotkeyChord.h"

#include <QString>

#include <functional>
#include <optional>

// The window in which the user presses a new chord for one shortcut. Main thread only.
class HotkeyRecorder {
public:
    // Called with each recorded chord; a returned text is shown and keeps the window open,
    // none closes it.
    using SaveCallback = std::function<std::optional<QString>(const HotkeyChord&)>;

    virtual ~HotkeyRecorder() = default;

    // Runs the recorder modally and returns once its window has closed.
    virtual void present(const HotkeyChord& current, const std::optional<QString>& label, bool requireModifier,
                         bool escapeCloses, SaveCallback onSave) = 0;
};
