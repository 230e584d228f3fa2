/*
 * Works out what the shortcut rows say and whether their buttons may act, reading the controller
 * for its status and changing it only in a reset.
 */
#include "windows/ShortcutsSectionModel.h"

#include "dictation/controller/DictationController.h"

namespace {

const QString kRegistrationFailed = QStringLiteral("Hotkey failed to register — another app may own it.");

}  // namespace

HotkeyChord shortcutResetChord(ShortcutRole role)
{
    if (role == ShortcutRole::cancel) {
        return HotkeyChord::escape();
    }
    return HotkeyChord::defaultToggle();
}

QString holdChordText(const std::optional<HotkeyChord>& hold)
{
    return hold ? hold->displayText() : QStringLiteral("Off");
}

std::optional<QString> toggleFailureLine(bool registered)
{
    if (registered) {
        return std::nullopt;
    }
    return kRegistrationFailed;
}

std::optional<QString> holdFailureLine(const std::optional<HotkeyChord>& hold, bool registered)
{
    // Without a chord there is nothing to register, so the flag does not matter.
    if (!hold || registered) {
        return std::nullopt;
    }
    return hold->displayText() + QStringLiteral(" did not register. ") + kRegistrationFailed;
}

bool shortcutButtonsEnabled(const DictationController& session)
{
    const KibStatus& status = session.status();
    return !status.is(KibStatus::Kind::listening) && !status.is(KibStatus::Kind::transcribing);
}

void resetShortcut(DictationController& session, ShortcutRole role)
{
    // Hold has to stop here: shortcutResetChord would give it the toggle default, and the choice
    // below sends every role but toggle to setCancelHotkey.
    if (!shortcutButtonsEnabled(session) || role == ShortcutRole::hold) {
        return;
    }
    const HotkeyChord chord = shortcutResetChord(role);
    const std::optional<QString> refusal =
        role == ShortcutRole::toggle ? session.setToggleHotkey(chord) : session.setCancelHotkey(chord);
    // When the setter returns no text, this function leaves the notice alone.
    if (refusal) {
        session.setShortcutNotice(refusal);
    }
}
