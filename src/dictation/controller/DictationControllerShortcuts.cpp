// The shortcut actions of the Shortcuts section.

#include "dictation/controller/DictationController.h"

#include "input/HotkeyMonitor.h"
#include "dictation/controller/HotkeyRecorder.h"
#include "platform/UserDefaults.h"

namespace {

const QString kNeedsModifier = QStringLiteral("Include Control, Option, Shift, or Command.");
const QString kCannotCancel = QStringLiteral("That key cannot be used to cancel.");
const QString kRegistrationFailed = QStringLiteral("Hotkey failed to register — another app may own it.");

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

    HotkeyChord current = hotkey_;
    std::optional<QString> label;
    bool requireModifier = true;
    switch (binding) {
    case ShortcutBinding::toggle:
        break;
    case ShortcutBinding::hold:
        current = holdHotkey_.value_or(HotkeyChord::optionSpace());
        if (!holdHotkey_) {
            label = QStringLiteral("Off");
        }
        break;
    case ShortcutBinding::cancel:
        current = cancelHotkey_;
        requireModifier = false;
        break;
    }
    const QPointer<DictationController> self(this);
    services_.hotkeyRecorder->present(current, label, requireModifier, requireModifier,
                                      [self, binding](const HotkeyChord& chord) {
                                          return saveRecordedShortcut(self, chord, binding);
                                      });
    if (self) {
        registerHotkeys();
    }
}

std::optional<QString> DictationController::saveRecordedShortcut(QPointer<DictationController> controller,
                                                                 const HotkeyChord& chord, ShortcutBinding binding)
{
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
    publish(hotkeyRegistered_, services_.hotkeys.setToggle(hotkey_), &DictationController::hotkeyRegisteredChanged);
    publish(holdHotkeyRegistered_, services_.hotkeys.setHold(holdHotkey_),
            &DictationController::holdHotkeyRegisteredChanged);
}

std::optional<QString> DictationController::setToggleHotkey(const HotkeyChord& chord)
{
    if (!chord.isValidWithModifier()) {
        return kNeedsModifier;
    }
    if (auto conflict = HotkeyChord::conflictMessage(chord, holdHotkey_, cancelHotkey_)) {
        return conflict;
    }
    if (!services_.hotkeys.setToggle(chord)) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(services_.defaults, chord, HotkeyChord::toggleKey);
    publish(hotkey_, chord, &DictationController::hotkeyChanged);
    publish(hotkeyRegistered_, true, &DictationController::hotkeyRegisteredChanged);
    publish(shortcutNotice_, std::nullopt, &DictationController::shortcutNoticeChanged);
    return std::nullopt;
}

std::optional<QString> DictationController::setHoldHotkey(const std::optional<HotkeyChord>& chord)
{
    if (!chord) {
        // Turning hold-to-talk off.
        if (takeRuns(status_)) {
            return std::nullopt;
        }
        services_.defaults.remove(HotkeyChord::holdKey);
        publish(holdHotkey_, std::nullopt, &DictationController::holdHotkeyChanged);
        services_.hotkeys.setHold(std::nullopt);
        publish(holdHotkeyRegistered_, true, &DictationController::holdHotkeyRegisteredChanged);
        publish(shortcutNotice_, std::nullopt, &DictationController::shortcutNoticeChanged);
        return std::nullopt;
    }
    if (!chord->isValidWithModifier()) {
        return kNeedsModifier;
    }
    if (auto conflict = HotkeyChord::conflictMessage(hotkey_, chord, cancelHotkey_)) {
        return conflict;
    }
    if (!services_.hotkeys.setHold(chord)) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(services_.defaults, *chord, HotkeyChord::holdKey);
    publish(holdHotkey_, chord, &DictationController::holdHotkeyChanged);
    publish(holdHotkeyRegistered_, true, &DictationController::holdHotkeyRegisteredChanged);
    publish(shortcutNotice_, std::nullopt, &DictationController::shortcutNoticeChanged);
    return std::nullopt;
}

std::optional<QString> DictationController::setCancelHotkey(const HotkeyChord& chord)
{
    if (!chord.isValidAlone()) {
        return kCannotCancel;
    }
    if (auto conflict = HotkeyChord::conflictMessage(hotkey_, holdHotkey_, chord)) {
        return conflict;
    }
    // A trial registration tells whether the system accepts the chord; outside a take the
    // cancel chord stays unregistered.
    const bool accepted = services_.hotkeys.setCancel(true, chord);
    if (!status_.is(KibStatus::Kind::listening)) {
        services_.hotkeys.unregisterCancel();
    }
    if (!accepted) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(services_.defaults, chord, HotkeyChord::cancelKey);
    publish(cancelHotkey_, chord, &DictationController::cancelHotkeyChanged);
    publish(shortcutNotice_, std::nullopt, &DictationController::shortcutNoticeChanged);
    return std::nullopt;
}
