#include "platform/linux/X11Workspace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <vector>

namespace platform::linux_ {

namespace {

struct Command {
    const char* program;
    QStringList arguments;
};

std::vector<Command> candidates(SystemSettings::Page page)
{
    if (page == SystemSettings::Page::accessibility) {
        return {{"gnome-control-center", {QStringLiteral("universal-access")}},
                {"systemsettings", {QStringLiteral("kcm_access")}},
                {"systemsettings5", {QStringLiteral("kcm_access")}},
                {"xfce4-accessibility-settings", {}},
                {"mate-at-properties", {}}};
    }
    return {{"gnome-control-center", {QStringLiteral("sound")}},
            {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
            {"systemsettings5", {QStringLiteral("kcm_pulseaudio")}},
            {"pavucontrol", {QStringLiteral("--tab=4")}},
            {"pavucontrol-qt", {}}};
}

}  // namespace

bool DesktopSettings::open(Page page)
{
    for (const Command& command : candidates(page)) {
        const QString program = QStandardPaths::findExecutable(QString::fromLatin1(command.program));
        if (!program.isEmpty() && QProcess::startDetached(program, command.arguments)) {
            return true;
        }
    }
    return false;
}

}  // namespace platform::linux_
