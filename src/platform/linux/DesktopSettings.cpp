/*
 * Opens a desktop settings page by trying known settings programs one after another until one
 * starts. The page picks a list of commands, and each program is looked up on the PATH and
 * launched detached, so it can outlive this process. When none starts, the names tried are logged
 * and the caller gets false.
 */
#include "platform/linux/X11Workspace.h"

#include "platform/Log.h"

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

// Order is preference: with gnome-control-center and pavucontrol both installed, the microphone
// page goes to the first, and the second is tried only if that fails to start.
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
    QStringList tried;
    for (const Command& command : candidates(page)) {
        const QString name = QString::fromLatin1(command.program);
        tried << name;
        const QString program = QStandardPaths::findExecutable(name);
        // True means only that the process started, not that it showed the page.
        if (!program.isEmpty() && QProcess::startDetached(program, command.arguments)) {
            return true;
        }
    }
    // The user clicked and nothing opened: the log says what would have.
    static const Logger log("paste");
    log.error("no settings program for the %{public}s page; tried %{public}s",
              page == Page::accessibility ? "accessibility" : "microphone", tried.join(QStringLiteral(", ")));
    return false;
}

}  // namespace platform::linux_
