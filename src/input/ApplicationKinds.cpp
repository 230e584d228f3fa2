/*
 * Sorts a running application into the kind that decides how text is pasted into it. The
 * lower-cased identifier is looked up in a fixed table first; if that finds nothing, the folder of
 * the executable is searched for Electron archives, and failing that the kind is other. The table
 * is built on first use and only read afterwards.
 */
#include "input/ApplicationKinds.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// The one table of window classes with a rule of their own.
const QHash<QString, ApplicationKind>& kindsByWindowClass()
{
    // Keys must be written in lower case, because the lookup lower-cases the identifier; an entry
    // with a capital would never match.
    static const QHash<QString, ApplicationKind> table = [] {
        QHash<QString, ApplicationKind> t;
        for (const char* name : {"nautilus", "org.gnome.nautilus", "nemo", "caja", "thunar", "pcmanfm",
                                 "pcmanfm-qt", "dolphin", "org.kde.dolphin", "io.elementary.files", "spacefm",
                                 "peony", "doublecmd"}) {
            t.insert(QString::fromLatin1(name), ApplicationKind::fileManager);
        }
        for (const char* name : {"code", "code - oss", "vscodium", "cursor", "slack", "discord", "signal",
                                 "obsidian", "element", "teams-for-linux", "mattermost", "skype", "joplin",
                                 "bitwarden", "1password", "postman", "notion-app", "figma-linux", "typora",
                                 "logseq", "whatsapp-for-linux", "zulip", "rocket.chat"}) {
            t.insert(QString::fromLatin1(name), ApplicationKind::electron);
        }
        for (const char* name : {"xterm", "uxterm", "gnome-terminal", "gnome-terminal-server",
                                 "org.gnome.terminal", "org.gnome.console", "kgx", "konsole", "org.kde.konsole",
                                 "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "tilix",
                                 "terminator", "alacritty", "kitty", "urxvt", "rxvt", "st-256color", "terminology",
                                 "wezterm", "org.wezfurlong.wezterm", "foot", "guake", "yakuake", "tilda",
                                 "sakura", "com.raggesilver.blackbox", "ptyxis", "org.gnome.ptyxis"}) {
            t.insert(QString::fromLatin1(name), ApplicationKind::terminal);
        }
        return t;
    }();
    return table;
}

// An Electron application not in the table still ships its archive beside its program.
bool shipsElectronArchive(const std::optional<QString>& executablePath)
{
    if (!executablePath || executablePath->isEmpty()) {
        return false;
    }
    // The path is taken as given, without following symbolic links. For /opt/app/app the first
    // candidate is /opt/app/resources/app.asar, and one existing marker is enough.
    const QDir folder = QFileInfo(*executablePath).dir();
    for (const char* marker : {"resources/app.asar", "resources/electron.asar", "resources/default_app.asar"}) {
        if (QFileInfo::exists(folder.filePath(QString::fromLatin1(marker)))) {
            return true;
        }
    }
    return false;
}

}  // namespace

ApplicationKind applicationKind(const platform::RunningApplication& app)
{
    // The table comes before the disk, so a listed application keeps its kind whatever lies beside
    // its program, and files are looked up only for an identifier that is absent or unlisted.
    if (app.bundleIdentifier) {
        const auto found = kindsByWindowClass().constFind(app.bundleIdentifier->toLower());
        if (found != kindsByWindowClass().constEnd()) {
            return *found;
        }
    }
    return shipsElectronArchive(app.executablePath) ? ApplicationKind::electron : ApplicationKind::other;
}
