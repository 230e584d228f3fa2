// SORBELIN_DESKTOP_TEST: the real application pauses pretend players of the session bus when a
// take starts with the hotkey and resumes only what it paused when the take ends.
#include "PretendPlayer.h"
#include "SorbelinProcess.h"
#include "TestDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

namespace {

void pressHotkey()
{
    SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("alt+space")});
}

int count(const QString& text, const QString& part)
{
    return text.count(part);
}

// Presses the toggle chord until a take starts (the chord is grabbed shortly after launch).
bool startTake(SorbelinProcess& app, int takes)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        pressHotkey();
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 3000) {
            if (count(app.log(), QStringLiteral("toggle press: start")) >= takes) {
                return true;
            }
            QTest::qWait(50);
        }
    }
    return false;
}

bool waitForLog(SorbelinProcess& app, const QString& line, int times = 1, int timeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (count(app.log(), line) >= times) {
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

void writeSettings(SorbelinProcess& app, const QByteArray& json)
{
    const QString folder = app.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Sorbelin");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/settings.json"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(json);
    }
}

}  // namespace

class TestAppMediaDesktop : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    void pausesWhatPlaysAndResumesOnlyThat()
    {
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        PretendPlayer chrome(QStringLiteral("chrome"), {QStringLiteral("--chromium")});
        PretendPlayer pausedByUser(QStringLiteral("brave"),
                                   {QStringLiteral("--chromium"), QStringLiteral("--status"), QStringLiteral("Paused")});
        PretendPlayer vlc(QStringLiteral("vlc"),
                          {QStringLiteral("--name"), QStringLiteral("vlc"), QStringLiteral("--media-key")});
        for (PretendPlayer* player : {&spotify, &chrome, &pausedByUser, &vlc}) {
            QVERIFY(player->start());
        }
        QTRY_VERIFY_WITH_TIMEOUT(chrome.outputting() && vlc.outputting(), 10000);

        SorbelinProcess app;
        QVERIFY(app.start());
        QVERIFY2(startTake(app, 1), qPrintable(app.log()));
        QVERIFY2(waitForLog(app, QStringLiteral("pause: done")), qPrintable(app.log()));
        QVERIFY2(app.log().contains(QStringLiteral("pause: done scripted=com.spotify.client browsers=com.google.Chrome "
                                                   "keyHeld=true")),
                 qPrintable(app.log()));
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Paused"));
        QCOMPARE(chrome.playbackStatus(), QStringLiteral("Paused"));
        QCOMPARE(vlc.playbackStatus(), QStringLiteral("Paused"));
        QCOMPARE(pausedByUser.playbackStatus(), QStringLiteral("Paused"));

        pressHotkey();
        QVERIFY2(waitForLog(app, QStringLiteral("resume: com.spotify.client applescript play=true"), 1, 120000),
                 qPrintable(app.log()));
        QVERIFY2(app.log().contains(QStringLiteral("resume: media key sent")), qPrintable(app.log()));
        QTRY_COMPARE_WITH_TIMEOUT(vlc.playbackStatus(), QStringLiteral("Playing"), 5000);
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(chrome.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(pausedByUser.playbackStatus(), QStringLiteral("Paused"));
        QVERIFY(app.terminate(10000));
    }

    void aPlayerThatNeverAnswersIsGivenUpWhileTheTakeGoesOn()
    {
        PretendPlayer spotify(QStringLiteral("spotify"),
                              {QStringLiteral("--name"), QStringLiteral("spotify"), QStringLiteral("--hang")});
        PretendPlayer chrome(QStringLiteral("chrome"), {QStringLiteral("--chromium")});
        PretendPlayer startedLater(QStringLiteral("msedge"),
                                   {QStringLiteral("--chromium"), QStringLiteral("--status"), QStringLiteral("Paused")});
        for (PretendPlayer* player : {&spotify, &chrome, &startedLater}) {
            QVERIFY(player->start());
        }
        QTRY_VERIFY_WITH_TIMEOUT(chrome.outputting(), 10000);

        SorbelinProcess app;
        QVERIFY(app.start());
        QVERIFY2(startTake(app, 1), qPrintable(app.log()));
        QElapsedTimer took;
        took.start();
        QVERIFY2(waitForLog(app, QStringLiteral("pause: done")), qPrintable(app.log()));
        // One call to the silent player at most, bounded by its lane; then the browser.
        QVERIFY2(took.elapsed() < 5000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!app.log().contains(QStringLiteral("pause: com.spotify.client applescript pause=true")));
        QCOMPARE(chrome.playbackStatus(), QStringLiteral("Paused"));
        // A player started during the take is the user's: the end of the take leaves it playing.
        QVERIFY(startedLater.call(QStringLiteral("Play")));
        pressHotkey();
        QVERIFY2(waitForLog(app, QStringLiteral("resume: com.google.Chrome browser resume accepted=true"), 1, 120000),
                 qPrintable(app.log()));
        QCOMPARE(chrome.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(startedLater.playbackStatus(), QStringLiteral("Playing"));
        QVERIFY(app.terminate(10000));
    }

    void pausingSwitchedOffLeavesEverythingPlaying()
    {
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        QVERIFY(spotify.start());
        SorbelinProcess app;
        writeSettings(app, R"({"kib.pauseMedia": false})");
        QVERIFY(app.start());
        QVERIFY2(startTake(app, 1), qPrintable(app.log()));
        QTest::qWait(2000);
        QVERIFY(!app.log().contains(QStringLiteral("pause: ")));
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Playing"));
        pressHotkey();
        QTest::qWait(1000);
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Playing"));
        QVERIFY(app.terminate(10000));
    }
};

QTEST_MAIN(TestAppMediaDesktop)
#include "test_app_media_desktop.moc"
