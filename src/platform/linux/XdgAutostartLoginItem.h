#pragma once

#include "platform/LoginItem.h"

namespace platform::linux_ {

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop, that
// starts the program by its absolute path. The entry is on when the file exists and is not
// marked Hidden; it is not found when the program it names is no longer an executable file.
// Desktops never ask for approval of an autostart entry.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // The entry's file and the program it starts; by default the user's autostart folder and
    // the running program.
    explicit XdgAutostartLoginItem(QString entryPath = standardEntryPath(), QString programPath = runningProgram());

    static QString standardEntryPath();
    static QString runningProgram();

    Status status() override;
    std::optional<QString> registerItem() override;
    std::optional<QString> unregisterItem() override;

    // The entry's Exec value for a program path: quoted and escaped as the desktop entry
    // format asks, so that no character of the path is read as an argument break, a field
    // code or an escape. None for a path that the format cannot carry (a control character such
    // as a tab or a line break, or not absolute).
    static std::optional<QString> execValue(const QString& program);
    // The program an Exec value starts: its first argument, unquoted; none when it cannot
    // be read.
    static std::optional<QString> programOfExec(const QString& exec);

private:
    QString entryPath_;
    QString programPath_;
};

}  // namespace platform::linux_
