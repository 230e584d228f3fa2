#pragma once

#include "dictation/controller/Publishing.h"
#include "input/HotkeyChord.h"

#include <QObject>
#include <QString>

#include <optional>

class HotkeyMonitor;

namespace platform {
class UserDefaults;
}

// The three chords of the Shortcuts section (toggle, hold-to-talk, cancel), whether the system
// accepted the first two, and the section's notice. A chord is saved only once the system has
// accepted it; the chord in use stays until then. Main thread only.
class ShortcutSettings : public QObject, public Publishing<ShortcutSettings> {
    Q_OBJECT

public:
    ShortcutSettings(HotkeyMonitor& hotkeys, platform::UserDefaults& defaults, QObject* parent = nullptr);

    bool toggleRegistered() const { return toggleRegistered_; }
    const HotkeyChord& toggle() const { return toggle_; }
    const std::optional<HotkeyChord>& hold() const { return hold_; }
    bool holdRegistered() const { return holdRegistered_; }
    const HotkeyChord& cancel() const { return cancel_; }
    const std::optional<QString>& notice() const { return notice_; }
    // The Shortcuts section shows a refused reset here.
    void setNotice(const std::optional<QString>& notice) { publish(notice_, notice, &ShortcutSettings::noticeChanged); }

    // The stored chords, read without telling anyone.
    void readHoldAndCancel();
    void readToggle();

    // Registers the toggle and hold chords and publishes whether the system took them.
    void registerToggleAndHold();

    // Each returns the text to show in the recorder when the chord is refused, or none once it
    // is registered, saved and published.
    std::optional<QString> setToggle(const HotkeyChord& chord);
    // None turns hold-to-talk off, which waits while a take runs.
    std::optional<QString> setHold(const std::optional<HotkeyChord>& chord, bool takeRuns);
    // Outside a take the cancel chord is only tried, then unregistered again.
    std::optional<QString> setCancel(const HotkeyChord& chord, bool listening);

signals:
    void toggleRegisteredChanged();
    void toggleChanged();
    void holdChanged();
    void holdRegisteredChanged();
    void cancelChanged();
    void noticeChanged();

private:
    HotkeyMonitor& hotkeys_;
    platform::UserDefaults& defaults_;
    bool toggleRegistered_ = false;
    HotkeyChord toggle_ = HotkeyChord::defaultToggle();
    std::optional<HotkeyChord> hold_;
    bool holdRegistered_ = true;
    HotkeyChord cancel_ = HotkeyChord::escape();
    std::optional<QString> notice_;
};
