/*
 * Checks the login item that is kept as a desktop entry in the user's autostart folder. Most tests
 * build an item from an entry path and a program path inside a temporary folder, register it,
 * disturb the entry or the program, and then compare status(). Failures come back as optional
 * text, where no value means success. The quoting tests go through execValue and programOfExec,
 * which must undo each other, and one test hands the written entries to desktop-file-validate.
 */
#include "platform/linux/XdgAutostartLoginItem.h"

#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using platform::LoginItem;
using platform::linux_::XdgAutostartLoginItem;

namespace {

// Creates the parent folders, writes a tiny script and returns the path, so it can be used inside
// an expression. Called again for the same path it rewrites the file and sets the permissions
// anew.
QString writeProgram(const QString& path, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    QFile::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (executable) {
        permissions |= QFileDevice::ExeOwner;
    }
    // Replaces the whole permission set, so calling with executable false also takes the execute
    // bit away from a program that had it.
    QFile::setPermissions(path, permissions);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so callers that compare contents also check for
    // something that must be there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestLoginItem : public QObject {
    Q_OBJECT

private slots:
    void theEntryIsInTheUsersAutostartFolder()
    {
        QTemporaryDir config;
        // The path is computed from the variable at the time of the call. The other tests give the
        // constructor their own entry path.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QCOMPARE(XdgAutostartLoginItem::standardEntryPath(),
                 QDir(config.path()).filePath(QStringLiteral("autostart/com.orvendale.kib.desktop")));
    }

    void status_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<LoginItem::Status>("status");
        QTest::newRow("nothing written") << "none" << LoginItem::Status::notRegistered;
        QTest::newRow("registered") << "register" << LoginItem::Status::enabled;
        // A hidden entry still exists, but it counts as switched off, the same as no entry at all.
        QTest::newRow("hidden by the user") << "hide" << LoginItem::Status::notRegistered;
        // notFound is kept for an entry that is there but cannot start its program: the file is
        // gone, is not executable, or is not named.
        QTest::newRow("the program is gone") << "remove program" << LoginItem::Status::notFound;
        QTest::newRow("the program is not executable") << "not executable" << LoginItem::Status::notFound;
        QTest::newRow("an entry without Exec") << "no exec" << LoginItem::Status::notFound;
        QTest::newRow("unregistered") << "unregister" << LoginItem::Status::notRegistered;
    }
    void status()
    {
        QFETCH(QString, step);
        QFETCH(LoginItem::Status, status);
        QTemporaryDir home;
        // Neither config nor autostart exists yet, so registerItem has to create the folders on
        // the way.
        const QString entry = QDir(home.path()).filePath(QStringLiteral("config/autostart/com.orvendale.kib.desktop"));
        const QString program = writeProgram(QDir(home.path()).filePath(QStringLiteral("bin/sorbelin")));
        XdgAutostartLoginItem item(entry, program);
        // Each step except "none" starts from a properly registered item, so the change made below
        // is the only reason for a different status.
        if (step != "none") {
            QCOMPARE(item.registerItem(), std::nullopt);
        }
        if (step == "hide") {
            QFile file(entry);
            // Appending keeps what registerItem wrote, so the added key alone must change the
            // answer.
            QVERIFY(file.open(QIODevice::Append));
            file.write("Hidden=true\n");
        } else if (step == "remove program") {
            QVERIFY(QFile::remove(program));
        } else if (step == "not executable") {
            writeProgram(program, false);
        } else if (step == "no exec") {
            QFile file(entry);
            // WriteOnly empties the file first; the new content is a desktop entry that has no
            // Exec line.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=Sorbelin\n");
        } else if (step == "unregister") {
            QCOMPARE(item.unregisterItem(), std::nullopt);
            QVERIFY(!QFile::exists(entry));
            // Nothing to remove is no failure.
            QCOMPARE(item.unregisterItem(), std::nullopt);
        }
        // The QFile in the branch above has gone out of scope by now, which closed it and wrote
        // its buffer to disk before status() reads the entry.
        QCOMPARE(item.status(), status);
    }

    void registeringAgainReplacesAHiddenEntry()
    {
        QTemporaryDir home;
        const QString entry = QDir(home.path()).filePath(QStringLiteral("autostart/a.desktop"));
        const QString program = writeProgram(QDir(home.path()).filePath(QStringLiteral("sorbelin")));
        QDir().mkpath(QFileInfo(entry).absolutePath());
        QFile hidden(entry);
        QVERIFY(hidden.open(QIODevice::WriteOnly));
        // Exec names a different program than the item does, so a correct result needs the whole
        // entry rewritten.
        hidden.write("[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n");
        hidden.close();
        XdgAutostartLoginItem item(entry, program);
        // Confirms the starting point: without it, a status that ignored Hidden would go unnoticed
        // here.
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
        QCOMPARE(item.registerItem(), std::nullopt);
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        QVERIFY(!readAll(entry).contains("Hidden"));
    }

    void aFailedWriteSaysWhy()
    {
        QTemporaryDir home;
        // A file where the autostart folder should be.
        const QString blocker = QDir(home.path()).filePath(QStringLiteral("autostart"));
        QFile file(blocker);
        // Opening for writing is enough to create the empty file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The entry's parent is a plain file, so no folder can be made there and the write has to
        // fail.
        XdgAutostartLoginItem item(QDir(blocker).filePath(QStringLiteral("a.desktop")),
                                   writeProgram(QDir(home.path()).filePath(QStringLiteral("sorbelin"))));
        const std::optional<QString> failure = item.registerItem();
        QVERIFY(failure && !failure->isEmpty());
        // A failed registration must not leave the switch looking on.
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    }

    // An entry that does not fit on the disk leaves the one before it whole: a desktop never
    // starts half an entry.
    void aFullDiskKeepsTheEntryThatWasThere()
    {
        SmallDisk disk(64);
        // Mounting needs rights that an ordinary run lacks, so the test is skipped there and not
        // failed.
        if (!disk.mounted()) {
            QSKIP("needs to mount a small file system (root)");
        }
        QTemporaryDir home;
        const QString entry = disk.filePath(QStringLiteral("autostart/a.desktop"));
        // The program lives in the ordinary temporary folder, off the small disk, so filling that
        // disk touches only the entry.
        XdgAutostartLoginItem item(entry, writeProgram(QDir(home.path()).filePath(QStringLiteral("sorbelin"))));
        QCOMPARE(item.registerItem(), std::nullopt);
        const QByteArray before = readAll(entry);
        // Guards the later comparison: readAll returns empty on failure, and two empty results
        // would be equal.
        QVERIFY(before.startsWith("[Desktop Entry]"));

        disk.fill();
        const std::optional<QString> failure = item.registerItem();
        QVERIFY(failure && failure->startsWith(QStringLiteral("The login item could not be saved: ")));
        // Compared byte for byte, so neither a cut entry nor an emptied one passes.
        QCOMPARE(readAll(entry), before);
        QCOMPARE(item.status(), LoginItem::Status::enabled);
        // No half-written helper file may stay beside the entry. QDir::Hidden is needed because
        // names with a leading dot are otherwise left out of the list.
        QCOMPARE(QDir(QFileInfo(entry).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.desktop"});
    }

    // Whatever the program's path holds, the entry starts exactly that file and nothing else.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/sorbelin" << "\"/usr/bin/sorbelin\"";
        QTest::newRow("spaces") << "/opt/My Apps/sorbelin" << "\"/opt/My Apps/sorbelin\"";
        // Two layers of escaping add up. Quoting puts one backslash before the quote, dollar or
        // backtick, and the entry's string format doubles that backslash, so a"b is written as a,
        // two backslashes, a quote, b.
        QTest::newRow("quote, dollar, backtick") << "/opt/a\"b$c`d/sorbelin" << "\"/opt/a\\\\\"b\\\\$c\\\\`d/sorbelin\"";
        // One backslash becomes two through quoting, and each of those is doubled again, which
        // makes four in the entry.
        QTest::newRow("backslash") << "/opt/a\\b/sorbelin" << "\"/opt/a\\\\\\\\b/sorbelin\"";
        // In Exec a percent sign starts a field code such as %u; doubled, it stands for itself.
        QTest::newRow("percent is no field code") << "/opt/100%u/sorbelin" << "\"/opt/100%%u/sorbelin\"";
        // Inside the double quotes these characters need no escape, so the path is passed on
        // unchanged.
        QTest::newRow("shell characters") << "/opt/;rm -rf ~;&|<>*?#()/x" << "\"/opt/;rm -rf ~;&|<>*?#()/x\"";
        // "-" marks rows where execValue must return no value.
        QTest::newRow("not absolute") << "bin/sorbelin" << "-";
        // Written as it stands, the line break would end the Exec line and start a second one
        // naming another program.
        QTest::newRow("a line break") << "/opt/a\nExec=/bin/evil" << "-";
        QTest::newRow("a tab") << "/opt/a\tb/sorbelin" << "-";
        QTest::newRow("an escape") << "/opt/a\x1b[0mb/sorbelin" << "-";
        QTest::newRow("a delete") << "/opt/a\x7f/sorbelin" << "-";
        QTest::newRow("letters beyond ASCII") << "/opt/Programme für Ärzte/sorbelin" << "\"/opt/Programme für Ärzte/sorbelin\"";
    }
    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const std::optional<QString> value = XdgAutostartLoginItem::execValue(program);
        // Refused paths end here, because there is no value to read back.
        if (exec == "-") {
            QVERIFY(!value);
            return;
        }
        QCOMPARE(value, exec);
        // The way back must give the exact path again; an escape that only one direction knows
        // would show up here.
        QCOMPARE(XdgAutostartLoginItem::programOfExec(*value), program);
    }

    // A path that the entry cannot carry is refused and says why, and nothing is written that a
    // desktop would refuse while the switch reads "on".
    void aPathTheEntryCannotCarryIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        const QString controlCharacter = QStringLiteral(
            "Sorbelin cannot open at login from where it is installed: the path to it holds a tab or another "
            "control character. Move it to a folder without one.");
        QTest::newRow("a tab") << "My\tApps/sorbelin" << controlCharacter;
        QTest::newRow("a line break") << "My\nApps/sorbelin" << controlCharacter;
        QTest::newRow("an escape") << "sorbelin\x1b" << controlCharacter;
        // An empty name makes the test use a relative program path, for which no file is written.
        QTest::newRow("not absolute") << "" << "Sorbelin cannot open at login from where it is installed.";
    }
    void aPathTheEntryCannotCarryIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QTemporaryDir home;
        const QString entry = QDir(home.path()).filePath(QStringLiteral("autostart/com.orvendale.kib.desktop"));
        // For the other rows the program really exists and is executable, so only the characters
        // in its path can be the reason for the refusal.
        const QString program =
            name.isEmpty() ? QStringLiteral("bin/sorbelin") : writeProgram(QDir(home.path()).filePath(name));
        XdgAutostartLoginItem item(entry, program);
        QCOMPARE(item.registerItem(), failure);
        // Refusal has to come before writing, so there is no entry at all, not even an empty one.
        QVERIFY(!QFileInfo::exists(entry));
        QCOMPARE(item.status(), LoginItem::Status::notRegistered);
    }

    void aDesktopWouldStartTheEntry()
    {
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validate.isEmpty()) {
            // A missing validator fails the test instead of skipping it, so the check cannot drop
            // out unnoticed.
            QFAIL("desktop-file-validate is missing (package desktop-file-utils)");
        }
        QTemporaryDir home;
        // The names cover a plain path, one that needs each kind of escape at once (spaces,
        // quotes, dollar, percent), and one beyond ASCII.
        for (const char* name : {"sorbelin", "My \"odd\" $folder 100%/sorbelin", "Programme für Ärzte/sorbelin"}) {
            // The same entry path is used in each round, so from the second round on registerItem
            // also replaces an existing entry.
            const QString entry = QDir(home.path()).filePath(QStringLiteral("autostart/com.orvendale.kib.desktop"));
            const QString program = writeProgram(QDir(home.path()).filePath(QString::fromUtf8(name)));
            XdgAutostartLoginItem item(entry, program);
            QCOMPARE(item.registerItem(), std::nullopt);
            QProcess check;
            check.start(validate, {entry});
            QVERIFY(check.waitForFinished(10000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
            QVERIFY2(check.readAllStandardOutput().isEmpty(), name);
        }
    }
};

QTEST_MAIN(TestLoginItem)
#include "test_login_item.moc"
