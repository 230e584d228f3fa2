/*
 * Keeps three shortcut chords in step across the stored defaults, the hotkey monitor and the
 * published fields. The read methods load the fields, registerToggleAndHold passes two of them to
 * the monitor, and the setters then change one chord at a time. Each setter tests a new chord
 * against the other two fields, so those must be loaded first. A refused chord returns its message
 * before anything is saved or published.
 */
#include "dictation/controller/ShortcutSettings.h"

#include "core/SettingsKeys.h"
#include "dictation/controller/DictationControllerLog.h"
#include "input/HotkeyMonitor.h"
#include "platform/UserDefaults.h"

namespace {

const QString kNeedsModifier = QStringLiteral("Include Ctrl, Alt, Shift, or Super.");
const QString kCannotCancel = QStringLiteral("That key cannot be used to cancel.");
const QString kRegistrationFailed = QStringLiteral("Hotkey failed to register — another app may own it.");

}  // namespace

ShortcutSettings::ShortcutSettings(HotkeyMonitor& hotkeys, platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), hotkeys_(hotkeys), defaults_(defaults)
{
}

void ShortcutSettings::readHoldAndCancel()
{
    hold_ = HotkeyChord::loadHold(defaults_);
    cancel_ = HotkeyChord::loadCancel(defaults_);
}

void ShortcutSettings::readToggle()
{
    // An install that finished setup without a stored toggle gets the controlOptionSpace chord
    // written before loadToggle reads the key. An install still in setup stores nothing here, and
    // once the key exists this branch is skipped.
    if (!defaults_.contains(HotkeyChord::toggleKey) && defaults_.value(settings::setupComplete)) {
        HotkeyChord::save(defaults_, HotkeyChord::controlOptionSpace(), HotkeyChord::toggleKey);
        hotkeyLog().info("kept legacy default hotkey for an existing install");
    }
    toggle_ = HotkeyChord::loadToggle(defaults_);
    hotkeyLog().info("toggle hotkey %{public}s", toggle_.displayText());
}

void ShortcutSettings::registerToggleAndHold()
{
    // Both chords go out as loaded, without the setters' validity and conflict checks. A refusal
    // shows only in the flag; the chord field keeps its value.
    publish(toggleRegistered_, hotkeys_.setToggle(toggle_), &ShortcutSettings::toggleRegisteredChanged);
    publish(holdRegistered_, hotkeys_.setHold(hold_), &ShortcutSettings::holdRegisteredChanged);
}

std::optional<QString> ShortcutSettings::setToggle(const HotkeyChord& chord)
{
    if (!chord.isValidWithModifier()) {
        return kNeedsModifier;
    }
    // The candidate takes the toggle's own slot, so it is compared with hold and cancel and not
    // with the toggle it would replace.
    if (auto conflict = HotkeyChord::conflictMessage(chord, hold_, cancel_)) {
        return conflict;
    }
    if (!hotkeys_.setToggle(chord)) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(defaults_, chord, HotkeyChord::toggleKey);
    publish(toggle_, chord, &ShortcutSettings::toggleChanged);
    publish(toggleRegistered_, true, &ShortcutSettings::toggleRegisteredChanged);
    publish(notice_, std::nullopt, &ShortcutSettings::noticeChanged);
    return std::nullopt;
}

std::optional<QString> ShortcutSettings::setHold(const std::optional<HotkeyChord>& chord, bool takeRuns)
{
    if (!chord) {
        // During a take this returns before touching storage, registration or hold_.
        if (takeRuns) {
            return std::nullopt;
        }
        defaults_.remove(HotkeyChord::holdKey);
        publish(hold_, std::nullopt, &ShortcutSettings::holdChanged);
        hotkeys_.setHold(std::nullopt);
        // With no chord there is no registration to fail, so the flag returns to its initial true.
        publish(holdRegistered_, true, &ShortcutSettings::holdRegisteredChanged);
        publish(notice_, std::nullopt, &ShortcutSettings::noticeChanged);
        return std::nullopt;
    }
    if (!chord->isValidWithModifier()) {
        return kNeedsModifier;
    }
    if (auto conflict = HotkeyChord::conflictMessage(toggle_, chord, cancel_)) {
        return conflict;
    }
    if (!hotkeys_.setHold(chord)) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(defaults_, *chord, HotkeyChord::holdKey);
    publish(hold_, chord, &ShortcutSettings::holdChanged);
    publish(holdRegistered_, true, &ShortcutSettings::holdRegisteredChanged);
    publish(notice_, std::nullopt, &ShortcutSettings::noticeChanged);
    return std::nullopt;
}

std::optional<QString> ShortcutSettings::setCancel(const HotkeyChord& chord, bool listening)
{
    // Unlike toggle and hold, the cancel chord needs no modifier.
    if (!chord.isValidAlone()) {
        return kCannotCancel;
    }
    if (auto conflict = HotkeyChord::conflictMessage(toggle_, hold_, chord)) {
        return conflict;
    }
    // A trial registration tells whether the system accepts the chord; outside a take the
    // cancel chord stays unregistered.
    const bool accepted = hotkeys_.setCancel(true, chord);
    if (!listening) {
        hotkeys_.unregisterCancel();
    }
    // Tested after the unregistering above, so a trial outside a take is undone whether it was
    // accepted or refused.
    if (!accepted) {
        return kRegistrationFailed;
    }
    HotkeyChord::save(defaults_, chord, HotkeyChord::cancelKey);
    publish(cancel_, chord, &ShortcutSettings::cancelChanged);
    publish(notice_, std::nullopt, &ShortcutSettings::noticeChanged);
    return std::nullopt;
}
