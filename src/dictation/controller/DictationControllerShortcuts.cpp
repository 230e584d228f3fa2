// The shortcut actions of the Shortcuts section.

#include "dictation/controller/DictationController.h"

#include "dictation/controller/HotkeyRecorder.h"
#include "dictation/controller/ShortcutSettings.h"
#include "input/HotkeyMonitor.h"
#include "platform/UserDefaults.h"

namespace {

// Changes the toggle, hold and cancel chords. changeShortcut releases the registered chords, opens
// the recorder and registers them again afterwards; the recorder hands a chord to
// saveRecordedShortcut, which picks the setter, and the setters pass it to shortcuts_ with whether
// a take is under way. This test, true while listening or transcribing, keeps the recorder closed
// during a take.
bool takeRuns(const KibStatus& status)
{
    return status.is(KibStatus::Kind::transcribing) || status.is(KibStatus::Kind::listening);
}

}  // namespace

void DictationController::changeShortcut(ShortcutBinding binding)
{
    if (takeRuns(status_) || !services_.hotkeyRecorder) {
        return;
    }
    // While the recorder is open, pressing the current chords must reach it, not start a take.
    services_.hotkeys.unregisterToggleAndHold();

    // The toggle needs nothing more, so its chord is the starting value and its case below is
    // empty.
    HotkeyChord current = shortcuts_->toggle();
    std::optional<QString> label;
    bool requireModifier = true;
    switch (binding) {
    case ShortcutBinding::toggle:
        break;
    case ShortcutBinding::hold:
        // Without a hold chord the recorder still needs one to start from: it gets the default
        // toggle, while the label says "Off".
        current = shortcuts_->hold().value_or(HotkeyChord::defaultToggle());
        if (!shortcuts_->hold()) {
            label = QStringLiteral("Off");
        }
        break;
    case ShortcutBinding::cancel:
        current = shortcuts_->cancel();
        // Cancel is the one binding that may be recorded without a modifier.
        requireModifier = false;
        break;
    }
    const QPointer<DictationController> self(this);
    services_.hotkeyRecorder->present(current, label, requireModifier, requireModifier,
                                      [self, binding](const HotkeyChord& chord) {
                                          return saveRecordedShortcut(self, chord, binding);
                                      });
    // Registers again the chords released above, whether or not a new one was recorded. The
    // controller may be gone once the recorder returns.
    if (self) {
        registerHotkeys();
    }
}

std::optional<QString> DictationController::saveRecordedShortcut(QPointer<DictationController> controller,
                                                                 const HotkeyChord& chord, ShortcutBinding binding)
{
    // The recorder's callback can come after the controller is gone; then nothing is saved.
    if (!controller) {
        return std::nullopt;
    }
    switch (binding) {
    case ShortcutBinding::toggle:
        return controller->setToggleHotkey(chord);
    case ShortcutBinding::hold:
        return controller->setHoldHotkey(chord);
    case ShortcutBinding::cancel:
        return controller->setCancelHotkey(chord);
    }
    return std::nullopt;
}

void DictationController::registerHotkeys()
{
    shortcuts_->registerToggleAndHold();
}

std::optional<QString> DictationController::setToggleHotkey(const HotkeyChord& chord)
{
    return shortcuts_->setToggle(chord);
}

std::optional<QString> DictationController::setHoldHotkey(const std::optional<HotkeyChord>& chord)
{
    return shortcuts_->setHold(chord, takeRuns(status_));
}

std::optional<QString> DictationController::setCancelHotkey(const HotkeyChord& chord)
{
    // Only listening counts here, unlike for the hold chord: cancelTake does nothing in any other
    // status.
    return shortcuts_->setCancel(chord, status_.is(KibStatus::Kind::listening));
}
