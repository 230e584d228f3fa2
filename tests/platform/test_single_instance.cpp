/*
 * Checks that one copy runs per folder and that a later launch hands its request to that copy over
 * a local socket. Each test works in a temporary folder or on a socket of its own, and a callback
 * counts how often the running copy was asked to reopen. The running copy answers from the main
 * thread's event loop, so a helper that waits for it must keep that loop turning. The last test
 * checks the peer's user with forked processes instead.
 */
#include "platform/linux/LocalSocketInstance.h"
#include "VirtualClock.h"

#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <cstring>
#include <thread>

using platform::SingleInstance;
using platform::linux_::LocalSocketInstance;

namespace {

// The running copy of a test. The order of the members matters: instance is built from clock and
// folder, so they come before it and are destroyed after it.
struct Primary {
    VirtualClock clock;
    QTemporaryDir folder;
    LocalSocketInstance instance{clock, folder.path()};
    int reopens = 0;

    SingleInstance::Outcome start()
    {
        return instance.start([this] { ++reopens; });
    }
};

// A second launch runs its blocking hand-over while the running copy's loop keeps turning.
SingleInstance::Outcome launchAgain(const QString& folder)
{
    std::atomic<bool> done = false;
    SingleInstance::Outcome outcome = SingleInstance::Outcome::primary;
    // start() blocks while it hands over, so it gets a thread and a clock of its own. Calling
    // join() straight away would stop the event loop that the running copy needs to answer.
    // outcome is a plain variable, because it is read only after the join.
    std::thread second([&] {
        VirtualClock clock;
        LocalSocketInstance instance(clock, folder);
        outcome = instance.start([] {});
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    second.join();
    return outcome;
}

// Sends raw bytes as a peer would and reports whether the running copy answered.
QByteArray sendRaw(const QString& path, const QByteArray& bytes)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000)) {
        // Differs from the empty answer that the tests expect, so a failed connection can't pass
        // for a refusal.
        return "no connection";
    }
    socket.write(bytes);
    socket.flush();
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    // Ends after 500 ms or as soon as the other side closes. Both ends live in this thread, so the
    // loop alternates between letting the running copy work and reading what it sent.
    while (waited.elapsed() < 500 && socket.state() == QLocalSocket::ConnectedState) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        socket.waitForReadyRead(10);
        answer += socket.readAll();
    }
    return answer;
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void secondLaunchHandsOverAndTheFirstReopens()
    {
        Primary first;
        QCOMPARE(first.start(), SingleInstance::Outcome::primary);
        QCOMPARE(launchAgain(first.folder.path()), SingleInstance::Outcome::handedToRunning);
        QCOMPARE(first.reopens, 1);
        QCOMPARE(launchAgain(first.folder.path()), SingleInstance::Outcome::handedToRunning);
        QCOMPARE(first.reopens, 2);
        // The mask keeps the read and write bits of group and others, and none of them may be set
        // on the socket file.
        QCOMPARE(QFileInfo(first.instance.socketPath()).permissions() & (QFile::ReadOther | QFile::WriteOther |
                                                                       QFile::ReadGroup | QFile::WriteGroup),
                 QFileDevice::Permissions());
    }

    void anyOtherMessageIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("another word") << QByteArray("hello\n");
        // The first line is a request by itself, yet the count must stay 0, so the message is
        // judged as a whole.
        QTest::newRow("request with more after it") << QByteArray("reopen\nreopen\n");
        QTest::newRow("request without its line end, then more") << QByteArray("reopenX");
        // The length is given because the text begins with a zero byte and would otherwise count
        // as empty.
        QTest::newRow("binary") << QByteArray("\x00\xff\x01", 3);
    }
    void anyOtherMessageIsRefused()
    {
        QFETCH(QByteArray, bytes);
        Primary first;
        QCOMPARE(first.start(), SingleInstance::Outcome::primary);
        QCOMPARE(sendRaw(first.instance.socketPath(), bytes), QByteArray());
        QCOMPARE(first.reopens, 0);
    }

    void silentPeerIsClosedAfterTheLimit()
    {
        Primary first;
        QCOMPARE(first.start(), SingleInstance::Outcome::primary);
        QLocalSocket socket;
        socket.connectToServer(first.instance.socketPath());
        QVERIFY(socket.waitForConnected(2000));
        // The time limit must be pending on the clock before the clock is moved, or the step would
        // miss it. Advancing by 2.0 then reaches the limit without a real wait.
        QTRY_VERIFY(first.clock.pendingCount() > 0);
        first.clock.advance(2.0);
        QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        QCOMPARE(first.reopens, 0);
    }

    void socketLeftByAnEndedCopyIsReplaced()
    {
        QTemporaryDir folder;
        {
            VirtualClock clock;
            LocalSocketInstance ended(clock, folder.path());
            QCOMPARE(ended.start([] {}), SingleInstance::Outcome::primary);
        }
        // The ended copy may have removed its socket file. A plain file then takes its place, so
        // the next copy finds something in its way in either case.
        QFile leftover(QDir(folder.path()).filePath(QStringLiteral("com.orvendale.kib.instance")));
        if (!leftover.exists()) {
            QVERIFY(leftover.open(QIODevice::WriteOnly));
            leftover.close();
        }
        VirtualClock clock;
        LocalSocketInstance next(clock, folder.path());
        int reopens = 0;
        QCOMPARE(next.start([&reopens] { ++reopens; }), SingleInstance::Outcome::primary);
        // Shows that the new copy really listens at the path, beyond having claimed the folder.
        QCOMPARE(launchAgain(folder.path()), SingleInstance::Outcome::handedToRunning);
        QCOMPARE(reopens, 1);
    }

    void claimHeldByACopyThatDoesNotAnswer()
    {
        QTemporaryDir folder;
        QLockFile held(QDir(folder.path()).filePath(QStringLiteral("com.orvendale.kib.lock")));
        // The test holds the lock itself but opens no socket, so the launch can neither become
        // primary nor reach anyone. The 0 means that tryLock() does not wait.
        QVERIFY(held.tryLock(0));
        VirtualClock clock;
        LocalSocketInstance second(clock, folder.path());
        QCOMPARE(second.start([] {}), SingleInstance::Outcome::runningUnreachable);
    }

    void peerOfAnotherUserIsNotTheSameUser()
    {
        if (geteuid() != 0) {
            QSKIP("needs root to run a peer as another user");
        }
        // An abstract socket has no file permissions, so a peer of another user can reach it.
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(server >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // On Linux a leading zero byte makes the name abstract. The process ID keeps test runs
        // side by side from using the same name.
        const QByteArray name = QByteArray(1, '\0') + "sorbelin-peer-test-" + QByteArray::number(getpid());
        std::memcpy(address.sun_path, name.constData(), name.size());
        // Ends exactly at the last byte of the name, since trailing zeros would count as part of
        // an abstract name.
        const socklen_t length = offsetof(sockaddr_un, sun_path) + name.size();
        QVERIFY(bind(server, reinterpret_cast<sockaddr*>(&address), length) == 0);
        QVERIFY(listen(server, 2) == 0);

        // Forks a child that takes on the user ID and connects, then checks the accepted socket.
        // The child stays in read() until the parent closes its end, so the peer still exists
        // during the check. The result is empty when nobody connects within 5 seconds.
        const auto connectAs = [&](uid_t uid) {
            const pid_t child = fork();
            if (child == 0) {
                if (setuid(uid) != 0) {
                    // _exit() leaves without running the exit handlers that the child inherited
                    // from the test program.
                    _exit(2);
                }
                const int client = socket(AF_UNIX, SOCK_STREAM, 0);
                const int ok = ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
                char byte;
                [[maybe_unused]] auto r = read(client, &byte, 1);
                _exit(ok == 0 ? 0 : 1);
            }
            pollfd ready{server, POLLIN, 0};
            std::optional<bool> same;
            if (poll(&ready, 1, 5000) == 1) {
                const int accepted = accept(server, nullptr, nullptr);
                same = LocalSocketInstance::peerIsSameUser(accepted);
                close(accepted);
            }
            int status = 0;
            // Collects the child so that it does not remain as a zombie. The accepted socket has
            // to be closed before this, or the child would stay in read() and the wait would not
            // end.
            waitpid(child, &status, 0);
            return same;
        };
        // An empty result equals neither true nor false, so a failed connection fails both
        // comparisons.
        QCOMPARE(connectAs(getuid()), std::optional(true));
        QCOMPARE(connectAs(65534), std::optional(false));
        close(server);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
