/*
 * Maps what Linux shows of a player or process (bus name, executable, desktop entry) to an
 * application's bundle ID. Every lookup walks the same table in order, and the first match wins.
 * applicationOfPlayer() tries the bus name, then the executable through applicationOfProcess(),
 * then the desktop entry. The table is built on the first call and not changed afterwards, so it
 * can be read from several threads.
 */
#include "platform/linux/MediaApplications.h"

namespace platform::linux_ {

namespace {

QString mpris(const char* name)
{
    return QStringLiteral("org.mpris.MediaPlayer2.") + QString::fromLatin1(name);
}

// A player may add a part of its own for each instance, so "org.mpris.MediaPlayer2.vlc.instance42"
// matches the "vlc" name. The dot in the comparison keeps a longer name such as "vlcx" from
// matching.
bool nameMatches(const QString& busName, const QString& name)
{
    return busName == name || busName.startsWith(name + u'.');
}

}  // namespace

const std::vector<MediaApplication>& mediaApplications()
{
    // The players paused by their own calls, the browsers, then the media-key applications.
    // Music, Arc, Safari, Apple TV, Podcasts, QuickTime Player and IINA have no Linux build.
    static const std::vector<MediaApplication> table{
        {QStringLiteral("com.apple.Music"), {}, {}, {}},
        {QStringLiteral("com.spotify.client"), {mpris("spotify")}, {QStringLiteral("spotify")},
         {QStringLiteral("spotify")}},
        {QStringLiteral("com.brave.Browser"), {}, {QStringLiteral("brave-browser")},
         {QStringLiteral("brave"), QStringLiteral("brave-browser")}},
        {QStringLiteral("com.google.Chrome"), {}, {QStringLiteral("google-chrome")},
         {QStringLiteral("chrome"), QStringLiteral("google-chrome")}},
        {QStringLiteral("company.thebrowser.Browser"), {}, {}, {}},
        {QStringLiteral("com.apple.Safari"), {}, {}, {}},
        {QStringLiteral("com.microsoft.edgemac"), {}, {QStringLiteral("microsoft-edge")},
         {QStringLiteral("msedge"), QStringLiteral("microsoft-edge")}},
        {QStringLiteral("org.mozilla.firefox"), {mpris("firefox")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr")},
         {QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin")}},
        {QStringLiteral("com.operasoftware.Opera"), {mpris("opera")}, {QStringLiteral("opera")},
         {QStringLiteral("opera")}},
        {QStringLiteral("com.vivaldi.Vivaldi"), {mpris("vivaldi")}, {QStringLiteral("vivaldi-stable")},
         {QStringLiteral("vivaldi"), QStringLiteral("vivaldi-bin")}},
        {QStringLiteral("app.zen-browser"), {mpris("zen")}, {QStringLiteral("zen")},
         {QStringLiteral("zen"), QStringLiteral("zen-bin")}},
        {QStringLiteral("org.chromium.Chromium"), {}, {QStringLiteral("chromium")}, {QStringLiteral("chromium")}},
        {QStringLiteral("com.apple.TV"), {}, {}, {}},
        {QStringLiteral("com.apple.podcasts"), {}, {}, {}},
        {QStringLiteral("com.apple.QuickTimePlayerX"), {}, {}, {}},
        {QStringLiteral("org.videolan.vlc"), {mpris("vlc")}, {QStringLiteral("vlc")}, {QStringLiteral("vlc")}},
        {QStringLiteral("com.colliderli.iina"), {}, {}, {}},
    };
    // Rows with empty lists can be found by bundle ID only. Rows without a bus name, such as
    // Chrome and Brave, are recognised by their executable or desktop entry.
    return table;
}

// The pointer leads into the static table, so the caller does not own it and it stays valid. An
// unknown ID gives null.
const MediaApplication* mediaApplication(const QString& bundleID)
{
    for (const MediaApplication& application : mediaApplications()) {
        if (application.bundleID == bundleID) {
            return &application;
        }
    }
    return nullptr;
}

std::optional<QString> applicationOfPlayer(const QString& busName, const QString& executable,
                                           const QString& desktopEntry)
{
    // The whole table is searched by bus name before another clue counts, so a match here wins
    // even if the executable belongs to a different row.
    for (const MediaApplication& application : mediaApplications()) {
        for (const QString& name : application.busNames) {
            if (nameMatches(busName, name)) {
                return application.bundleID;
            }
        }
    }
    if (auto byProcess = applicationOfProcess(executable)) {
        return byProcess;
    }
    // The last resort, compared exactly and with case, unlike the executable. A player that
    // announces no entry skips it.
    if (!desktopEntry.isEmpty()) {
        for (const MediaApplication& application : mediaApplications()) {
            if (application.desktopEntries.contains(desktopEntry)) {
                return application.bundleID;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> applicationOfProcess(const QString& executable, const QString& applicationName)
{
    // All rows are tried with the executable before the application name gets its turn. A stream
    // from "python3" that calls itself "Spotify" matches no executable and is then found as
    // com.spotify.client by its name.
    for (const QString& name : {executable, applicationName}) {
        if (name.isEmpty()) {
            continue;
        }
        for (const MediaApplication& application : mediaApplications()) {
            // Ignores case but compares whole names: "Chrome" matches "chrome", while
            // "chrome-helper" does not.
            if (application.executables.contains(name, Qt::CaseInsensitive)) {
                return application.bundleID;
            }
        }
    }
    return std::nullopt;
}

}  // namespace platform::linux_
