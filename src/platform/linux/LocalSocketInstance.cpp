/*
 * Lets one copy run per folder and lets later launches reach it. start() tries the lock file: the
 * winner listens on the socket, the loser connects to it as a client and sends the reopen request.
 * On the running side accept() checks each peer and serve() reads the request, answers and calls
 * onReopen_. That side runs on Qt signals, so it needs an event loop, while the client side blocks
 * with time limits.
 */
#include "platform/linux/LocalSocketInstance.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace platform::linux_ {

namespace {

const Logger& instanceLog()
{
    static const Logger log("hotkey");
    return log;
}

// Counted from the moment a connection is accepted, not from its last byte.
constexpr double requestLimitSeconds = 2.0;
constexpr int clientWaitMs = 2000;

QByteArray request()
{
    return QByteArray(LocalSocketInstance::reopenRequest);
}

}  // namespace

LocalSocketInstance::LocalSocketInstance(Clock& clock, QString folder) : clock_(clock), folder_(std::move(folder)) {}

LocalSocketInstance::~LocalSocketInstance()
{
    if (server_) {
        server_->close();
    }
}

QString LocalSocketInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return runtime;
    }
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString LocalSocketInstance::socketPath() const
{
    return QDir(folder_).filePath(QStringLiteral("com.orvendale.kib.instance"));
}

bool LocalSocketInstance::peerIsSameUser(int socketDescriptor)
{
    // The kernel fills in these credentials itself, so they do not depend on anything the peer
    // sends.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return false;
    }
    // A short answer counts as a mismatch, because the zeroed user id would otherwise equal that
    // of root.
    return length == sizeof credentials && credentials.uid == getuid();
}

LocalSocketInstance::Outcome LocalSocketInstance::start(std::function<void()> onReopen)
{
    onReopen_ = std::move(onReopen);
    QDir().mkpath(folder_);
    // Covers a folder that existed before, which mkpath() leaves as it was.
    QFile::setPermissions(folder_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    lock_ = std::make_unique<QLockFile>(QDir(folder_).filePath(QStringLiteral("com.orvendale.kib.lock")));
    // Age alone must not make the lock stale, since the running copy holds it for as long as it
    // runs.
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        // Holding the lock is what makes this copy the primary one, so it stays primary even
        // without a channel.
        if (!listen()) {
            instanceLog().error("instance channel unavailable; a second launch cannot reach this one");
        }
        return Outcome::primary;
    }
    lock_.reset();
    return askRunningCopy() ? Outcome::handedToRunning : Outcome::runningUnreachable;
}

bool LocalSocketInstance::listen()
{
    // The lock is ours, so a socket file left behind belongs to a copy that ended.
    QLocalServer::removeServer(socketPath());
    server_ = std::make_unique<QLocalServer>();
    // Has to be set before listen(), which creates the socket file with these permissions.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return true;
}

void LocalSocketInstance::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the peer check, so that a refused socket is deleted as well once
        // abort() disconnects it.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
            instanceLog().error("refused a connection from another user");
            socket->abort();
            continue;
        }
        serve(socket);
    }
}

void LocalSocketInstance::serve(QLocalSocket* socket)
{
    // The request may arrive in pieces, so the buffer lives in the handler and is kept between its
    // calls.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, buffer] {
        // Reads at most 8 bytes in total, one more than the 7 of the request, which is enough to
        // notice a message that is too long. "reop" is a valid start and waits for more; "en\n"
        // then completes it; "reset" fails at its third letter.
        buffer->append(socket->read(request().size() + 1 - buffer->size()));
        if (!request().startsWith(*buffer)) {
            instanceLog().error("refused a message on the instance channel");
            socket->abort();
            return;
        }
        if (*buffer != request()) {
            return;
        }
        // The answer goes out before the callback runs, so the other launch does not wait for
        // whatever the callback does.
        socket->write(reopenAnswer);
        socket->flush();
        socket->disconnectFromServer();
        if (onReopen_) {
            onReopen_();
        }
    });
    QPointer<QLocalSocket> guard(socket);
    // The guard turns null once the socket is deleted. A socket that is already closing is left to
    // finish.
    clock_.after(requestLimitSeconds, [guard] {
        if (guard && guard->state() == QLocalSocket::ConnectedState) {
            guard->abort();
        }
    });
}

bool LocalSocketInstance::askRunningCopy()
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(clientWaitMs)) {
        return false;
    }
    if (!peerIsSameUser(static_cast<int>(socket.socketDescriptor()))) {
        instanceLog().error("the instance socket belongs to another user");
        return false;
    }
    socket.write(reopenRequest);
    socket.flush();
    QByteArray answer;
    // The limit applies to each wait, so an answer in two pieces may take longer than 2 s. The
    // loop ends at 3 bytes, on a timeout or when the connection closes, and only the exact answer
    // counts as success.
    while (answer.size() < qsizetype(std::strlen(reopenAnswer)) && socket.waitForReadyRead(clientWaitMs)) {
        answer.append(socket.readAll());
    }
    return answer == reopenAnswer;
}

}  // namespace platform::linux_
