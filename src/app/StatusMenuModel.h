#pragma once

#include "dictation/controller/KibStatus.h"
#include "input/HotkeyChord.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

// What the status menu shows, read from the dictation controller's published fields each time
// the menu is built.
struct StatusMenuState {
    struct Microphone {
        QString uid;
        QString name;
        bool checked = false;
    };

    KibStatus status = KibStatus::loading(QStringLiteral("Starting…"));
    bool microphoneAuthorized = false;
    bool accessibilityTrusted = false;
    bool hotkeyRegistered = false;
    HotkeyChord hotkey = HotkeyChord::defaultToggle();
    bool canRetryLastTake = false;
    bool canRetryNow = false;
    // The microphone submenu: its title, the system-default entry and one entry per device.
    QString microphoneTitle;
    QString systemDefaultLabel;
    bool systemDefaultChecked = true;
    QList<Microphone> microphones;
    QString version;
};

enum class StatusMenuAction {
    none,
    openMicrophoneSettings,
    openAccessibilitySettings,
    toggleRecording,
    retryLastTake,
    transcribeFile,
    openHome,
    openHistory,
    openSetup,
    openSettings,
    useSystemDefaultMicrophone,
    selectMicrophone,
    checkForUpdates,
    quit,
};

struct StatusMenuRow {
    enum class Kind { button, separator, submenu };

    Kind kind = Kind::button;
    QString title;
    bool enabled = true;
    StatusMenuAction action = StatusMenuAction::none;
    // The device of a microphone entry.
    QString microphoneUID;
    std::optional<QKeySequence> shortcut;
    QList<StatusMenuRow> children;
};

// The rows in menu order; hidden rows are left out.
QList<StatusMenuRow> statusMenuRows(const StatusMenuState& state);

// The key a menu shortcut can name for a virtual key code, if any.
std::optional<Qt::Key> keyEquivalent(quint32 keyCode);
// The keyboard modifiers of a chord's modifier mask; unknown bits are ignored.
Qt::KeyboardModifiers eventModifiers(quint32 carbonModifiers);
// The shortcut the toggle row carries for the toggle chord, none when its key has none.
std::optional<QKeySequence> toggleShortcut(const HotkeyChord& chord);
QString toggleLabel(const HotkeyChord& chord);
// The label of the quit row.
QString quitLabel();
