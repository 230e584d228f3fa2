/*
 * Runs the helper player as a child process and observes it from outside, over the session bus and
 * through the sound server's listing. start() has to succeed first, because it learns the bus name
 * that playbackStatus() and call() address. The copied executable lives in a temporary folder
 * owned by the object.
 */
#include "PretendPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

QString builtPlayer()
{
    return qEnvironmentVariable("SORBELIN_BUILD_DIR") + QStringLiteral("/tests/sorbelin_pretend_player");
}

}  // namespace

PretendPlayer::PretendPlayer(const QString& executable, const QStringList& arguments)
    : executable_(executable), arguments_(arguments), folder_(std::make_shared<QTemporaryDir>())
{
    // Keeps error output apart, so it cannot land in the middle of the "ready" line that start()
    // parses.
    process_.setProcessChannelMode(QProcess::SeparateChannels);
}

PretendPlayer::~PretendPlayer()
{
    if (process_.state() != QProcess::NotRunning) {
        // Killed rather than asked to quit, so a player that no longer responds ends too. The wait
        // lets it finish before the folder with its executable is removed.
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool PretendPlayer::start(int timeoutMs)
{
    // A copy, not a link: the process's executable then carries the application's name.
    const QString path = QDir(folder_->path()).filePath(executable_);
    // QFile::copy does not overwrite, so a second start() reuses the copy already there.
    if (!QFile::exists(path) && !QFile::copy(builtPlayer(), path)) {
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    process_.start(path, arguments_);
    if (!process_.waitForStarted(timeoutMs)) {
        return false;
    }
    QElapsedTimer waited;
    waited.start();
    QByteArray out;
    // The timeout begins afresh here, after the wait for the process to start, so start() can take
    // about twice timeoutMs. A player that exits early ends the loop sooner.
    while (waited.elapsed() < timeoutMs && process_.state() == QProcess::Running) {
        process_.waitForReadyRead(100);
        // Output is gathered across reads because the line can arrive in pieces.
        out += process_.readAllStandardOutput();
        const int at = out.indexOf("ready ");
        const int end = out.indexOf('\n', at);
        // The newline is required so that a half-received name is not taken. From "ready abc" and
        // a newline, the six characters of "ready " are skipped and "abc" is kept.
        if (at >= 0 && end > at) {
            busName_ = QString::fromUtf8(out.mid(at + 6, end - at - 6)).trimmed();
            return true;
        }
    }
    return false;
}

QString PretendPlayer::playbackStatus() const
{
    QDBusMessage ask = QDBusMessage::createMethodCall(busName_, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Properties.Get wraps its result in a variant, which has to be unwrapped before the text can
    // be read.
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

bool PretendPlayer::call(const QString& method) const
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(busName_, QStringLiteral("/org/mpris/MediaPlayer2"),
                                       QStringLiteral("org.mpris.MediaPlayer2.Player"), method),
        QDBus::Block, 2000);
    // True means the player answered without an error, not that its playback state changed.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool PretendPlayer::outputting() const
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000)) {
        return false;
    }
    const QString listing = QString::fromUtf8(pactl.readAllStandardOutput());
    // The closing quote is part of the match, so process 432 is not found in an entry for 4321.
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid());
    for (const QString& input : listing.split(QStringLiteral("Sink Input #"))) {
        // Both texts must be in the same entry; otherwise another process's running stream would
        // count for this one.
        if (input.contains(owner) && input.contains(QStringLiteral("Corked: no"))) {
            return true;
        }
    }
    return false;
}
