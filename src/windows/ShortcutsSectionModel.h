#pragma once

#include "input/HotkeyChord.h"

#include <QString>

#include <optional>

class DictationController;

// The three roles of the Shortcuts section, in the numbering the controller's recorder uses.
enum class ShortcutRole { toggle = 0, hold = 1, cancel = 2 };

// The chord that "Reset" sets for the toggle and cancel roles.
HotkeyChord shortcutResetChord(ShortcutRole role);
// The hold-to-talk row's value: its chord, or "Off".
QString holdChordText(const std::optional<HotkeyChord>& hold);
// The line under the toggle row; none while the chord is registered.
std::optional<QString> toggleFailureLine(bool registered);
// The line under the hold-to-talk row; none without a chord or while it is registered.
std::optional<QString> holdFailureLine(const std::optional<HotkeyChord>& hold, bool registered);
// The row buttons are disabled while a take runs.
bool shortcutButtonsEnabled(const DictationController& session);

// "Reset": ignored during a take; a refusal of the setter becomes the section's red notice.
void resetShortcut(DictationController& session, ShortcutRole role);
