// The desktop's settings programs, found on the PATH: the first one present opens the page;
// with none present the log says which were tried.

#include "CapturingLogSink.h"
#include "platform/linux/X11Workspace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using platform::SystemSettings;

namespace {

// A PATH of one folder for the length of a test.
class ScopedPath {
public:
    explicit ScopedPath(const QString& folder) : saved_(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(folder)); }
    ~ScopedPath() { qputenv("PATH", saved_); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    QByteArray saved_;
};

// A settings program that writes its arguments to a file beside it.
void installProgram(const QDir& folder, const QString& name)
{
    QFile script(folder.filePath(name));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\necho \"$@\" > \"%1\"\n").arg(folder.filePath(name + ".ran")).toUtf8());
    script.close();
    QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

class TestDesktopSettings : public QObject {
    Q_OBJECT

private slots:
    void withoutAProgramTheLogSaysWhichWereTried_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accessibility")
            << int(SystemSettings::Page::accessibility)
            << QStringLiteral("no settings program for the accessibility page; tried gnome-control-center, "
                              "systemsettings, systemsettings5, xfce4-accessibility-settings, mate-at-properties");
        QTest::newRow("microphone") << int(SystemSettings::Page::microphone)
                                    << QStringLiteral("no settings program for the microphone page; tried "
                                                      "gnome-control-center, systemsettings, systemsettings5, "
                                                      "pavucontrol, pavucontrol-qt");
    }
    void withoutAProgramTheLogSaysWhichWereTried()
    {
        QFETCH(int, page);
        QFETCH(QString, expected);
        QTemporaryDir empty;
        ScopedPath path(empty.path());
        ScopedLogCapture log;
        platform::linux_::DesktopSettings settings;
        QVERIFY(!settings.open(SystemSettings::Page(page)));
        QCOMPARE(log->lines(), QStringList{QStringLiteral("paste/error: ") + expected});
    }

    void theFirstProgramPresentOpensThePage()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        installProgram(dir, QStringLiteral("pavucontrol"));
        installProgram(dir, QStringLiteral("pavucontrol-qt"));
        ScopedPath path(folder.path());
        ScopedLogCapture log;
        platform::linux_::DesktopSettings settings;
        QVERIFY(settings.open(SystemSettings::Page::microphone));
        const auto ran = [&] {
            QFile file(dir.filePath(QStringLiteral("pavucontrol.ran")));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE(ran(), QByteArray("--tab=4\n"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pavucontrol-qt.ran"))));
        QVERIFY(log->lines().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDesktopSettings)
#include "test_desktop_settings.moc"
