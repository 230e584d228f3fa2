#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace platform::linux_ {

// How the applications media control names ("com.spotify.client") show on a Linux desktop:
// the MPRIS names their players own on the session bus, the desktop entry a player reports,
// and the executables of their processes. An application with none of these does not exist
// on Linux and is never running.
struct MediaApplication {
    QString bundleID;
    // Bus names owned by the application's player, each also matched with a "." and more
    // after it ("org.mpris.MediaPlayer2.vlc.instance42").
    QStringList busNames;
    QStringList desktopEntries;
    QStringList executables;
};

const std::vector<MediaApplication>& mediaApplications();

// Browsers built on Chromium publish one player per browser process under this name, followed
// by ".instance" and the process id; their executable tells them apart.
inline constexpr const char* kChromiumPlayerPrefix = "org.mpris.MediaPlayer2.chromium";

// The application of a player, from its bus name, the executable of the process that owns the
// name and the desktop entry it reports (each may be unknown).
std::optional<QString> applicationOfPlayer(const QString& busName, const QString& executable,
                                           const QString& desktopEntry = {});
// The application of a process, from its executable's file name or, failing that, the name the
// process gave the sound server.
std::optional<QString> applicationOfProcess(const QString& executable, const QString& applicationName = {});
const MediaApplication* mediaApplication(const QString& bundleID);

}  // namespace platform::linux_
