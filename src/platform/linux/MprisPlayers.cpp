/*
 * Finds media players on the session bus, ties them to applications through the owning process,
 * and reads or changes their playback over D-Bus. players() is the base: playersOf() filters its
 * result, and the commands and the now-playing probe start from one of the two. Commands read a
 * player's status before they call it, so a player in the wrong state is left alone. A browser
 * pause leaves a mark for each player it paused, and a browser resume takes those marks and plays
 * only those players. The marks are the only state that changes between calls, and marksLock_
 * guards them.
 */
#include "platform/linux/MprisPlayers.h"

#include "platform/linux/MediaApplications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <unistd.h>

namespace platform::linux_ {

namespace {

// The final dot matters: a name has to continue after it to count as a player's.
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kBus = QStringLiteral("org.freedesktop.DBus");

QString errorOf(const QDBusMessage& reply)
{
    // An error reply may carry no text, and its D-Bus error name then stands in.
    const QString message = reply.errorMessage();
    return message.isEmpty() ? reply.errorName() : message;
}

QVariantMap mapOf(const QVariant& value)
{
    // QtDBus hands over a nested dictionary still marshalled, as a QDBusArgument, and toMap() on
    // that would give an empty map. A value that is already a map takes the other way out.
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    }
    return value.toMap();
}

// Unwraps a property value that is still boxed as a D-Bus variant; toString() or toBool() on the
// box would not reach the value inside.
QVariant plain(const QVariant& value)
{
    return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

}  // namespace

QString executableOfLink(const QString& linkTarget)
{
    static const QString deleted = QStringLiteral(" (deleted)");
    QString path = linkTarget;
    // Only the suffix goes, before the folder is cut off: "/usr/bin/vlc (deleted)" becomes
    // "/usr/bin/vlc" and then "vlc".
    if (path.endsWith(deleted)) {
        path.chop(deleted.size());
    }
    return QFileInfo(path).fileName();
}

QString processExecutable(qint32 pid, const QString& processFolder)
{
    // players() passes 0 when the bus did not tell the process, so an unknown process ends here
    // with an empty name.
    if (pid <= 0) {
        return {};
    }
    const QString proc = QStringLiteral("%1/%2/").arg(processFolder).arg(pid);
    const QString target = QFile::symLinkTarget(proc + QStringLiteral("exe"));
    if (!target.isEmpty()) {
        return executableOfLink(target);
    }
    // The fallback when the link cannot be read. The kernel keeps at most 15 characters in comm
    // and a process may change it, so the link is asked first.
    QFile comm(proc + QStringLiteral("comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}

namespace {

// The real uid on the "Uid:" line of a process's status file.
std::optional<uint> processUid(const QString& processDirectory)
{
    QFile status(processDirectory + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Files under /proc report a size of zero, so the text is read whole and split afterwards.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:")) {
            bool numeric = false;
            // The line lists the real, effective, saved and file system uids.
            // "Uid:\t1000\t0\t0\t1000" becomes "1000 0 0 1000", and the first field, 1000, is the
            // real one. A line without a number gives an empty or odd field, which fails the
            // conversion.
            const uint uid = line.mid(4).simplified().split(' ').value(0).toUInt(&numeric);
            return numeric ? std::optional<uint>(uid) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool userRunsExecutable(const QStringList& executables, uint uid, const QString& processFolder)
{
    const QDir proc(processFolder);
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint32 pid = entry.toInt(&numeric);
        // Entries such as "sys" are no processes and fail the conversion. A process that ended
        // since the listing has no uid, and an empty optional differs from any uid, so it is
        // passed over as well.
        if (!numeric || processUid(proc.filePath(entry)) != uid) {
            continue;
        }
        if (executables.contains(processExecutable(pid, processFolder), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// The call limit also covers the questions to the bus itself. The now-playing limit covers just
// the property reads of nowPlayingState(), whose listing of players still runs under the call
// limit.
MprisPlayers::MprisPlayers(int callLimitMs, int nowPlayingLimitMs)
    : callLimitMs_(callLimitMs), nowPlayingLimitMs_(nowPlayingLimitMs)
{
}

std::vector<MprisPlayers::Player> MprisPlayers::players()
{
    std::vector<Player> found;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage names =
        bus.call(QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus,
                                                QStringLiteral("ListNames")),
                 QDBus::Block, callLimitMs_);
    // When the bus gives no list, the result is the same as for a bus without players.
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty()) {
        return found;
    }
    // The process ids are asked for all at once and collected in a second loop, so the waits
    // overlap: five silent answers cost about one call limit instead of five.
    std::vector<std::pair<QString, QDBusPendingCall>> owners;
    for (const QString& name : names.arguments().first().toStringList()) {
        if (!name.startsWith(kPlayerPrefix)) {
            continue;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus,
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask << name;
        owners.emplace_back(name, bus.asyncCall(ask, callLimitMs_));
    }
    for (auto& [name, pending] : owners) {
        pending.waitForFinished();
        const QDBusMessage reply = pending.reply();
        Player player{name, 0, std::nullopt};
        // A player may leave the bus between the listing and this answer. It then keeps process id
        // 0, and its application has to be found from the bus name alone.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            player.pid = static_cast<qint32>(reply.arguments().first().toUInt());
        }
        player.bundleID = applicationOfPlayer(name, processExecutable(player.pid));
        found.push_back(player);
    }
    return found;
}

QStringList MprisPlayers::playersOf(const QString& bundleID)
{
    QStringList names;
    for (const Player& player : players()) {
        // A player without a known application holds an empty optional, which equals no bundle ID,
        // so it is never listed.
        if (player.bundleID == bundleID) {
            names.append(player.busName);
        }
    }
    return names;
}

bool MprisPlayers::isApplicationRunning(const QString& bundleID)
{
    const MediaApplication* application = mediaApplication(bundleID);
    // With neither names nor executables there is nothing to look for, and the bus and /proc are
    // left alone.
    if (!application || (application->busNames.isEmpty() && application->executables.isEmpty())) {
        return false;
    }
    if (!playersOf(bundleID).isEmpty()) {
        return true;
    }
    // A browser publishes its player only while a page has media; the browser runs anyway.
    return userRunsExecutable(application->executables, getuid());
}

// Reads all player properties in one call, so the state and the permissions that a command
// compares come from the same reply. The error text is written only on failure, and the pointer
// may be null.
std::optional<MprisPlayers::Status> MprisPlayers::status(const QString& busName, QString* error, int limitMs)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(busName, kPlayerPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("GetAll"));
    ask << kPlayerInterface;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, limitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error) {
            *error = errorOf(reply);
        }
        return std::nullopt;
    }
    const QVariantMap properties = mapOf(reply.arguments().first());
    Status status;
    status.playbackStatus = plain(properties.value(QStringLiteral("PlaybackStatus"))).toString();
    // A player that leaves out CanPause or CanPlay is taken to allow both; the struct's own
    // defaults of false do not apply here.
    status.canPause = plain(properties.value(QStringLiteral("CanPause"), true)).toBool();
    status.canPlay = plain(properties.value(QStringLiteral("CanPlay"), true)).toBool();
    const QVariant rate = plain(properties.value(QStringLiteral("Rate")));
    status.rate = rate.isValid() ? rate.toDouble() : 1.0;
    return status;
}

bool MprisPlayers::call(const QString& busName, const char* method, QString* error)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(busName, kPlayerPath, kPlayerInterface, QString::fromLatin1(method)),
        QDBus::Block, callLimitMs_);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        return true;
    }
    if (error) {
        *error = errorOf(reply);
    }
    return false;
}

// The browser commands act on all players of the application, the other three on its first player
// only.
MediaCallOutcome MprisPlayers::run(const QString& bundleID, MediaCommand command)
{
    switch (command) {
    case MediaCommand::browserPause:
        return pauseBrowser(bundleID);
    case MediaCommand::browserResume:
        return resumeBrowser(bundleID);
    case MediaCommand::state:
    case MediaCommand::pause:
    case MediaCommand::play:
        break;
    }
    return single(bundleID, command);
}

MediaCallOutcome MprisPlayers::single(const QString& bundleID, MediaCommand command)
{
    const QStringList names = playersOf(bundleID);
    if (names.isEmpty()) {
        // An application without a player is a successful outcome with its own word; failure is
        // kept for bus errors.
        return {true, QStringLiteral("not-running"), std::nullopt};
    }
    QString error;
    const std::optional<Status> now = status(names.first(), &error, callLimitMs_);
    if (!now) {
        return {false, std::nullopt, error};
    }
    const QString& playback = now->playbackStatus;
    if (command == MediaCommand::state) {
        if (playback == QLatin1String("Playing")) {
            return {true, QStringLiteral("playing"), std::nullopt};
        }
        if (playback == QLatin1String("Paused")) {
            return {true, QStringLiteral("paused"), std::nullopt};
        }
        if (playback == QLatin1String("Stopped")) {
            return {true, QStringLiteral("stopped"), std::nullopt};
        }
        return {true, QStringLiteral("unknown"), std::nullopt};
    }
    // Pause needs "Playing" and play needs "Paused", so play on a stopped player is skipped rather
    // than started. A repeated command is harmless: a second pause finds "Paused" and returns
    // "skipped".
    const bool pausing = command == MediaCommand::pause;
    const bool applies = pausing ? (playback == QLatin1String("Playing") && now->canPause)
                                 : (playback == QLatin1String("Paused") && now->canPlay);
    if (!applies) {
        return {true, QStringLiteral("skipped"), std::nullopt};
    }
    if (!call(names.first(), pausing ? "Pause" : "Play", &error)) {
        return {false, std::nullopt, error};
    }
    return {true, pausing ? QStringLiteral("paused") : QStringLiteral("played"), std::nullopt};
}

MediaCallOutcome MprisPlayers::pauseBrowser(const QString& bundleID)
{
    const QStringList names = playersOf(bundleID);
    if (names.isEmpty()) {
        // A browser that runs without media has no player, so "0" tells it apart from one that is
        // not running.
        return {true, isApplicationRunning(bundleID) ? QStringLiteral("0") : QStringLiteral("not-running"),
                std::nullopt};
    }
    int paused = 0;
    bool answered = false;
    QString failure;
    for (const QString& name : names) {
        QString error;
        const std::optional<Status> now = status(name, &error, callLimitMs_);
        if (!now) {
            if (failure.isEmpty()) {
                failure = error;
            }
            continue;
        }
        // One readable player is enough for a count. With one playing, one paused and one silent,
        // the result is "1"; when all are silent, it is "unreadable" and the first error.
        answered = true;
        if (now->playbackStatus != QLatin1String("Playing") || !now->canPause) {
            continue;
        }
        if (!call(name, "Pause", &error)) {
            if (failure.isEmpty()) {
                failure = error;
            }
            continue;
        }
        ++paused;
        // The mark is set only after the player accepted the pause, so players that were already
        // paused are not started by a later resume. The lock is held for the insertion alone and
        // not during a bus call.
        std::lock_guard guard(marksLock_);
        marked_.insert(name, bundleID);
    }
    if (!answered) {
        return {true, failure.isEmpty() ? QStringLiteral("unreadable") : QStringLiteral("unreadable ") + failure,
                std::nullopt};
    }
    return {true, QString::number(paused), std::nullopt};
}

MediaCallOutcome MprisPlayers::resumeBrowser(const QString& bundleID)
{
    QStringList names;
    {
        // The marks are taken out before the slow bus calls, so two resumes at once cannot both
        // act on a player. They are used up even if the browser has quit or a call fails, and a
        // second resume returns "0". Marks of other browsers stay.
        std::lock_guard guard(marksLock_);
        for (auto it = marked_.begin(); it != marked_.end();) {
            if (it.value() == bundleID) {
                names.append(it.key());
                it = marked_.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!isApplicationRunning(bundleID)) {
        return {true, QStringLiteral("not-running"), std::nullopt};
    }
    int played = 0;
    for (const QString& name : names) {
        // A player the user started again meanwhile is left alone.
        const std::optional<Status> now = status(name, nullptr, callLimitMs_);
        if (now && now->playbackStatus == QLatin1String("Paused") && now->canPlay && call(name, "Play", nullptr)) {
            ++played;
        }
    }
    return {true, QString::number(played), std::nullopt};
}

NowPlayingState MprisPlayers::nowPlayingState(const std::vector<AudioOutputProcess>& of)
{
    // A browser's sound comes from a helper process while its player belongs to the main one:
    // players are matched by their application, not by their process.
    QSet<QString> applications;
    for (const AudioOutputProcess& process : of) {
        if (!process.bundleID.isEmpty()) {
            applications.insert(process.bundleID);
        }
    }
    // The questions go out together, so slow players share one waiting time instead of adding
    // theirs up.
    std::vector<QDBusPendingCall> asked;
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const Player& player : players()) {
        if (!player.bundleID || !applications.contains(*player.bundleID)) {
            continue;
        }
        QDBusMessage ask = QDBusMessage::createMethodCall(player.busName, kPlayerPath,
                                                          QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("GetAll"));
        ask << kPlayerInterface;
        asked.push_back(bus.asyncCall(ask, nowPlayingLimitMs_));
    }
    bool answered = false;
    for (QDBusPendingCall& pending : asked) {
        pending.waitForFinished();
        const QDBusMessage reply = pending.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            continue;
        }
        answered = true;
        const QVariantMap properties = mapOf(reply.arguments().first());
        const QVariant rate = plain(properties.value(QStringLiteral("Rate")));
        // A player that reports "Playing" at rate 0 is standing still and does not count; one that
        // reports no rate does. The first match returns at once, without waiting for the remaining
        // answers.
        if (plain(properties.value(QStringLiteral("PlaybackStatus"))).toString() == QLatin1String("Playing") &&
            (!rate.isValid() || rate.toDouble() > 0)) {
            return NowPlayingState::playing;
        }
    }
    // Silence is kept apart from a clear no: a single readable answer is enough for notPlaying.
    return answered ? NowPlayingState::notPlaying : NowPlayingState::unknown;
}

}  // namespace platform::linux_
