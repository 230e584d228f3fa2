/*
 * Turns key presses into the settings and quit commands. The event filter reduces a press to its
 * modifiers, Caps Lock and one lower-case character, and a function without side effects decides
 * from these and the active window's title. Returning true ends the event's delivery, so the
 * focused widget does not get a handled chord.
 */
#include "windows/CommandKeys.h"

#include "windows/AppCommands.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// The X key state's Caps Lock bit.
constexpr quint32 kLockMask = 1u << 1;

}  // namespace

CommandKeyAction commandKeyAction(const CommandKeyDown& key, const std::optional<QString>& keyWindowTitle)
{
    // The comparison is for equality, not for a set bit: Ctrl together with the keypad flag or any
    // other modifier in this mask passes on.
    const Qt::KeyboardModifiers flags = key.modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                         Qt::MetaModifier | Qt::KeypadModifier |
                                                         Qt::GroupSwitchModifier);
    if (flags != Qt::ControlModifier || key.capsLock) {
        return CommandKeyAction::passOn;
    }
    if (key.charactersIgnoringModifiers.isEmpty()) {
        return CommandKeyAction::passOn;
    }
    // A missing title compares unequal to the recorder's, so Ctrl+, also opens the settings when
    // no window is active.
    if (key.charactersIgnoringModifiers == QStringLiteral(",") && keyWindowTitle != kChangeHotkeyTitle) {
        return CommandKeyAction::openSettings;
    }
    if (key.charactersIgnoringModifiers == QStringLiteral("q")) {
        return CommandKeyAction::quit;
    }
    return CommandKeyAction::passOn;
}

CommandKeyMonitor::CommandKeyMonitor(AppCommands& commands, QObject* parent) : QObject(parent), commands_(commands)
{
}

CommandKeyDown CommandKeyMonitor::keyDown(const QKeyEvent& event)
{
    CommandKeyDown key;
    key.modifiers = event.modifiers();
    key.capsLock = (event.nativeModifiers() & kLockMask) != 0;
    const int code = event.key();
    // Qt names a printable key by its unshifted character (letters in upper case).
    if (code > 0x20 && code < 0x7f) {
        // Q arrives as 0x51 and becomes "q". Space and codes from 0x7f up leave the string empty,
        // which passes the key on.
        key.charactersIgnoringModifiers = QString(QChar(code)).toLower();
    }
    return key;
}

bool CommandKeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const QWidget* keyWindow = QApplication::activeWindow();
    const std::optional<QString> title =
        keyWindow ? std::optional<QString>(keyWindow->windowTitle()) : std::nullopt;
    switch (commandKeyAction(keyDown(static_cast<const QKeyEvent&>(*event)), title)) {
    case CommandKeyAction::passOn:
        return false;
    case CommandKeyAction::openSettings:
        commands_.showSettings();
        return true;
    case CommandKeyAction::quit:
        commands_.terminate();
        return true;
    }
    return false;
}
