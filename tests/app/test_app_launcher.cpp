// SORBELIN_DESKTOP_TEST: Sorbelin as `cmake --install` puts it in place for a desktop's
// launcher: its entry and its icons, and the entry started by a launcher while the application
// runs.
#include "SorbelinProcess.h"
#include "TestDesktop.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using platform::linux_::XdgAutostartLoginItem;

namespace {

constexpr const char* kSetUp = R"({"kib.setupComplete": true, "kib.mainWindowIntroduced": true})";
const QString kEntry = QStringLiteral("share/applications/com.orvendale.kib.desktop");

// Installs the build into prefix, staged below destdir when one is given; the folder the files
// went to, or none (the reason in the test's output).
std::optional<QString> install(const QString& destdir, const QString& prefix)
{
    QProcess cmake;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DESTDIR"));
    if (!destdir.isEmpty()) {
        environment.insert(QStringLiteral("DESTDIR"), destdir);
    }
    cmake.setProcessEnvironment(environment);
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral("cmake"),
                {QStringLiteral("--install"), qEnvironmentVariable("SORBELIN_BUILD_DIR"), QStringLiteral("--prefix"), prefix});
    if (!cmake.waitForFinished(240000) || cmake.exitStatus() != QProcess::NormalExit || cmake.exitCode() != 0) {
        qWarning().noquote() << cmake.readAll();
        return std::nullopt;
    }
    return destdir + prefix;
}

// The keys of the entry's main group, values as written.
QHash<QString, QString> entryKeys(const QString& path)
{
    QFile file(path);
    QHash<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly)) {
        return keys;
    }
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u'[')) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
        } else if (inGroup && line.contains(u'=')) {
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
        }
    }
    return keys;
}

// What desktop-file-validate says of a file: empty when it finds nothing wrong.
QString validation(const QString& path)
{
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validate.isEmpty()) {
        return QStringLiteral("desktop-file-validate is missing (package desktop-file-utils)");
    }
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validate, {path});
    if (!check.waitForFinished(10000)) {
        return QStringLiteral("desktop-file-validate did not finish");
    }
    const QString said = QString::fromUtf8(check.readAll()).trimmed();
    return check.exitCode() == 0 ? said : QStringLiteral("exit %1: %2").arg(check.exitCode()).arg(said);
}

// The X window of the application's with this title, other than the tray icon's, once it is
// on screen; looked for once when the time is 0.
std::optional<QString> waitForWindow(SorbelinProcess& app, const QString& tray, const QString& title, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        for (const QString& window : app.visibleWindows()) {
            if (window != tray && SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window}).trimmed() ==
                title) {
                return window;
            }
        }
        if (waited.elapsed() >= timeoutMs) {
            return std::nullopt;
        }
        QTest::qWait(100);
    }
}

}  // namespace

class TestAppLauncher : public QObject {
    Q_OBJECT

private slots:
    // The entry starts the installed program by its path under the prefix of that install,
    // whatever the prefix holds, and a package's staging folder is no part of it.
    void theInstalledTreeHoldsTheEntryAndTheIcons_data()
    {
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("prefix");  // below the test's folder unless staged
        QTest::newRow("a prefix with a space, a dollar and a percent") << false << "My $Apps 100%";
        QTest::newRow("staged for a package") << true << "/opt/sorbelin";
    }
    void theInstalledTreeHoldsTheEntryAndTheIcons()
    {
        QFETCH(bool, staged);
        QFETCH(QString, prefix);
        QTemporaryDir folder;
        const QString destdir = staged ? folder.filePath(QStringLiteral("stage")) : QString();
        if (!staged) {
            prefix = folder.filePath(prefix);
        }
        const std::optional<QString> root = install(destdir, prefix);
        QVERIFY(root);
        const QDir tree(*root);

        const QString entry = tree.filePath(kEntry);
        QVERIFY2(QFileInfo(entry).isFile(), qPrintable(entry));
        QCOMPARE(validation(entry), QString());
        const QHash<QString, QString> keys = entryKeys(entry);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Sorbelin"));
        QVERIFY(!keys.value(QStringLiteral("Comment")).isEmpty());
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("com.orvendale.kib"));
        QVERIFY(keys.value(QStringLiteral("Categories")).split(u';').contains(QStringLiteral("Utility")));
        const QString program = prefix + QStringLiteral("/bin/sorbelin");
        QCOMPARE(XdgAutostartLoginItem::programOfExec(keys.value(QStringLiteral("Exec"))), program);
        const QFileInfo installed(tree.filePath(QStringLiteral("bin/sorbelin")));
        QVERIFY(installed.isFile() && installed.isExecutable());

        const QString icons = QStringLiteral("share/icons/hicolor/");
        QFile svg(tree.filePath(icons + QStringLiteral("scalable/apps/com.orvendale.kib.svg")));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        QVERIFY(svg.readAll().contains("<svg"));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString png = tree.filePath(icons + QStringLiteral("%1x%1/apps/com.orvendale.kib.png").arg(size));
            QVERIFY2(QImage(png).size() == QSize(size, size), qPrintable(png));
        }
    }

    // A launcher starts the entry again while Sorbelin runs, as on a desktop whose tray shows
    // no icon: the running copy opens its main window, which carries the application's icon.
    void theLauncherReopensTheMainWindow()
    {
        SORBELIN_REQUIRE_DESKTOP();
        const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
        if (gio.isEmpty()) {
            QFAIL("gio is missing (package libglib2.0-bin)");
        }
        QTemporaryDir folder;
        const QString prefix = folder.filePath(QStringLiteral("My Apps"));
        QVERIFY(install(QString(), prefix));

        SorbelinProcess app;
        app.writeSettings(kSetUp);
        QVERIFY(app.start());
        const std::optional<QString> tray = app.waitForTrayWindow(30000);
        QVERIFY2(tray, qPrintable(app.log()));
        QVERIFY(!waitForWindow(app, *tray, QStringLiteral("Sorbelin"), 0));

        QProcess launcher;
        launcher.setProcessEnvironment(app.environment());
        launcher.setProcessChannelMode(QProcess::MergedChannels);
        launcher.start(gio, {QStringLiteral("launch"), QDir(prefix).filePath(kEntry)});
        QVERIFY(launcher.waitForFinished(15000));
        QVERIFY2(launcher.exitCode() == 0, launcher.readAll().constData());

        const std::optional<QString> window = waitForWindow(app, *tray, QStringLiteral("Sorbelin"), 30000);
        QVERIFY2(window, qPrintable(app.log()));
        QCOMPARE(app.process().state(), QProcess::Running);
        const QString icon =
            SorbelinProcess::tool(QStringLiteral("xprop"), {QStringLiteral("-id"), *window, QStringLiteral("_NET_WM_ICON")});
        QVERIFY2(icon.contains(QStringLiteral("Icon (48 x 48)")), qPrintable(icon.left(200)));
        QVERIFY(app.terminate(10000));
    }
};

QTEST_MAIN(TestAppLauncher)
#include "test_app_launcher.moc"
