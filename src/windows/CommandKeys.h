#pragma once

#include <QObject>
#include <QString>

#include <optional>

class AppCommands;

// One key press as the command keys see it.
struct CommandKeyDown {
    Qt::KeyboardModifiers modifiers;
    bool capsLock = false;
    // The character of the key without Shift or Ctrl applied; empty for keys without one.
    QString charactersIgnoringModifiers;
};

enum class CommandKeyAction { passOn, openSettings, quit };

// Ctrl+, opens the settings, unless the shortcut recorder is the key window (it records the
// chord); Ctrl+Q quits, whatever window is key. Only Ctrl exactly: with Shift, Alt, Super or
// Caps Lock the key passes on.
CommandKeyAction commandKeyAction(const CommandKeyDown& key, const std::optional<QString>& keyWindowTitle);

// The title of the shortcut recorder's window.
inline const QString kChangeHotkeyTitle = QStringLiteral("Change Hotkey");

// An application-wide filter of key presses. Installed once, on the application object, when
// the first counted window opens; it sees every key press delivered to this application
// before any window does.
class CommandKeyMonitor final : public QObject {
    Q_OBJECT
public:
    explicit CommandKeyMonitor(AppCommands& commands, QObject* parent = nullptr);

    // Reads a Qt key press; the Caps Lock state comes from the X key state where there is one.
    static CommandKeyDown keyDown(const class QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppCommands& commands_;
};
