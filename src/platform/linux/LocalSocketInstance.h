#pragma once

#include "platform/Clock.h"
#include "platform/SingleInstance.h"

#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace platform::linux_ {

// The running copy listens on a local socket in the user's runtime folder. Only the same user
// can reach it: the socket is the owner's alone, every peer's user id is checked, and the one
// request it accepts is the reopen line; anything else closes the connection.
class LocalSocketInstance final : public SingleInstance {
public:
    // The folder holds the lock file and the socket; it is created (mode 0700) when missing.
    // Connections that have not sent their request within the limit are closed.
    LocalSocketInstance(Clock& clock, QString folder = defaultFolder());
    ~LocalSocketInstance() override;

    Outcome start(std::function<void()> onReopen) override;

    // $XDG_RUNTIME_DIR, or Qt's private runtime folder when that is unset.
    static QString defaultFolder();
    QString socketPath() const;

    // The request line and the answer of the running copy.
    static constexpr const char* reopenRequest = "reopen\n";
    static constexpr const char* reopenAnswer = "ok\n";

    // True when the process at the other end of the connected local socket runs as this
    // process's user.
    static bool peerIsSameUser(int socketDescriptor);

private:
    bool listen();
    void accept();
    void serve(QLocalSocket* socket);
    bool askRunningCopy();

    Clock& clock_;
    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> onReopen_;
};

}  // namespace platform::linux_
