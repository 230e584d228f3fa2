// How the media layer tells which programs run: the executable behind a process's "exe" link,
// and the running check over a process folder laid out as /proc is.
#include "platform/linux/MprisPlayers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::linux_::executableOfLink;
using platform::linux_::userRunsExecutable;

namespace {

// The user id the check is asked about. It is passed in as an argument, so the result does not
// depend on who runs the test.
constexpr uint kUser = 1000;
constexpr uint kOtherUser = 1001;

// One process directory: its status file's uid line (none for no file), its exe link (none
// for a link the kernel does not show, as for another user's process) and its comm file.
void addProcess(const QDir& folder, const QString& pid, std::optional<uint> uid, const QString& exe,
                const QString& comm = {})
{
    // In a helper, QVERIFY returns only from the helper; the test goes on but is already marked as
    // failed.
    QVERIFY(folder.mkpath(pid));
    const QString directory = folder.filePath(pid);
    if (uid) {
        QFile status(directory + QStringLiteral("/status"));
        QVERIFY(status.open(QIODevice::WriteOnly));
        // The four equal numbers are the real, effective, saved and file system ids, as the kernel
        // lists them. The lines around them make the reader pick the Uid line by its name.
        status.write(QStringLiteral("Name:\t%1\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t%2\t%2\t%2\t%2\nGid:\t100\t100\t100\t100\n")
                         .arg(comm, QString::number(*uid))
                         .toUtf8());
    }
    if (!exe.isEmpty()) {
        // A link may point at something that does not exist, so no such program needs to be
        // installed: only the text of the link counts, including a " (deleted)" at its end.
        QVERIFY(QFile::link(exe, directory + QStringLiteral("/exe")));
    }
    if (!comm.isEmpty()) {
        QFile file(directory + QStringLiteral("/comm"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The kernel ends comm with a line break, which must not become part of the name.
        file.write(comm.toUtf8() + '\n');
    }
}

}  // namespace

class TestMediaProcesses : public QObject {
    Q_OBJECT

private slots:
    void theExecutableOfALink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("executable");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/vlc") << QStringLiteral("vlc");
        // Linux adds " (deleted)" to the link once the file has been replaced or removed. The
        // process still runs, so it has to keep its plain name.
        QTest::newRow("replaced by an upgrade")
            << QStringLiteral("/usr/lib/firefox-esr/firefox-esr (deleted)") << QStringLiteral("firefox-esr");
        // Cutting at the first space would leave /opt/My and give "My"; only the suffix at the end
        // may go.
        QTest::newRow("a space inside the path")
            << QStringLiteral("/opt/My Player/player (deleted)") << QStringLiteral("player");
    }
    void theExecutableOfALink()
    {
        QFETCH(QString, link);
        QFETCH(QString, executable);
        QCOMPARE(executableOfLink(link), executable);
    }

    void onlyTheUsersOwnProcessesRun_data()
    {
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<bool>("runs");
        QTest::newRow("own, replaced on disk") << QStringList{QStringLiteral("firefox-esr")} << true;
        // The link ends in "spotify" and the row asks for "Spotify", so names are compared without
        // regard to case.
        QTest::newRow("own, told by its name in another case") << QStringList{QStringLiteral("Spotify")} << true;
        QTest::newRow("own, read from comm") << QStringList{QStringLiteral("chrome")} << true;
        QTest::newRow("another user's login") << QStringList{QStringLiteral("vlc")} << false;
        // Process 301 has an exe link that matches, but without a status file its owner is
        // unknown, and unknown counts as not the user's.
        QTest::newRow("no status to tell whose") << QStringList{QStringLiteral("brave")} << false;
        // The only match lies in the folder "self", which is not a process number and has to be
        // passed over.
        QTest::newRow("not a process") << QStringList{QStringLiteral("opera")} << false;
        QTest::newRow("nobody runs it") << QStringList{QStringLiteral("vivaldi")} << false;
    }
    void onlyTheUsersOwnProcessesRun()
    {
        QFETCH(QStringList, executables);
        QFETCH(bool, runs);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QDir proc(root.path());
        // The same six folders are laid out for each row, so a wrong match in one of them can turn
        // a false row true.
        addProcess(proc, QStringLiteral("101"), kUser, QStringLiteral("/usr/lib/firefox-esr/firefox-esr (deleted)"));
        addProcess(proc, QStringLiteral("102"), kUser, QStringLiteral("/usr/share/spotify/spotify"));
        // No exe link here, so the name can come only from comm.
        addProcess(proc, QStringLiteral("103"), kUser, {}, QStringLiteral("chrome"));
        addProcess(proc, QStringLiteral("201"), kOtherUser, QStringLiteral("/usr/bin/vlc"));
        addProcess(proc, QStringLiteral("301"), std::nullopt, QStringLiteral("/usr/bin/brave"));
        addProcess(proc, QStringLiteral("self"), kUser, QStringLiteral("/usr/bin/opera"));
        QCOMPARE(userRunsExecutable(executables, kUser, root.path()), runs);
    }
};

QTEST_GUILESS_MAIN(TestMediaProcesses)
#include "test_media_processes.moc"
