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

// Drives the running application against players started as separate processes and checks both its
// log and each player's own playback status. A test starts its players first, then the
// application, then a take through startTake. It waits for the logged end of the pausing before it
// reads any status, and a second press of the same chord ends the take. The log is the only signal
// of progress, so its exact wording is part of what these tests rely on.
void pressHotkey()
{
    SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")});
}

int count(const QString& text, const QString& part)
{
    return text.count(part);
}

// Polls every 50 ms until the line occurs at least the given number of times in the whole log.
// Occurrences from before the call count too: to wait for a second one, pass 2, not 1.
bool waitForLogged(SorbelinProcess& app, const QString& line, int times = 1, int timeoutMs = 20000)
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

// Presses the toggle chord until a take starts. The chord is grabbed shortly after launch; a
// press is pressed again only when the application never saw it, since a second press that
// it did see would end the take.
bool startTake(SorbelinProcess& app, int takes)
{
    // Matches whatever status follows, so a press counts as seen even if it starts nothing.
    const QString seen = QStringLiteral("toggle press status=");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 90000) {
        // Counted before the press, so a line logged at once still shows as an increase.
        const int before = count(app.log(), seen);
        pressHotkey();
        QElapsedTimer wait;
        wait.start();
        // The 90 s limit is checked only between presses: a round begun at 89 s may still wait its
        // full 15 s.
        while (wait.elapsed() < 15000 && count(app.log(), seen) == before) {
            QTest::qWait(50);
        }
        if (count(app.log(), seen) > before) {
            // Returns even on failure, because pressing again after a seen press could end the
            // take.
            return waitForLogged(app, QStringLiteral("toggle press: start"), takes);
        }
    }
    return false;
}


// Takes the folder from the application's own environment, not the test's. The file is closed on
// return, so a start that follows finds the complete settings.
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
        // The player created as paused is left out, since this waits only for those expected to
        // put out sound.
        QTRY_VERIFY_WITH_TIMEOUT(chrome.outputting() && vlc.outputting(), 10000);

        SorbelinProcess app;
        QVERIFY(app.start());
        QVERIFY2(startTake(app, 1), qPrintable(app.log()));
        QVERIFY2(waitForLogged(app, QStringLiteral("pause: done")), qPrintable(app.log()));
        // One take covers three ways of pausing: script, browser and media key. The text runs on
        // from Chrome to keyHeld, so a second browser in the list, such as the one already paused,
        // would break the match.
        QVERIFY2(app.log().contains(QStringLiteral("pause: done scripted=com.spotify.client browsers=com.google.Chrome "
                                                   "keyHeld=true")),
                 qPrintable(app.log()));
        QVERIFY2(spotify.playbackStatus() == QStringLiteral("Paused"), qPrintable(app.log()));
        QVERIFY2(chrome.playbackStatus() == QStringLiteral("Paused"), qPrintable(app.log()));
        QVERIFY2(vlc.playbackStatus() == QStringLiteral("Paused"), qPrintable(app.log()));
        // Was already true before the take; the check after the resume shows that this player was
        // left alone.
        QCOMPARE(pausedByUser.playbackStatus(), QStringLiteral("Paused"));

        // Pressed once without a retry, as the take has proved that the chord is grabbed.
        pressHotkey();
        QVERIFY2(waitForLogged(app, QStringLiteral("resume: com.spotify.client applescript play=true"), 1, 120000),
                 qPrintable(app.log()));
        QVERIFY2(app.log().contains(QStringLiteral("resume: media key sent")), qPrintable(app.log()));
        // Polled because the log tells only that the key was sent; the player reacts some time
        // later.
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
        // Started after the take is logged, so the 8 s limit measures the pausing and not the wait
        // for the chord to be grabbed.
        QElapsedTimer took;
        took.start();
        QVERIFY2(waitForLogged(app, QStringLiteral("pause: done")), qPrintable(app.log()));
        // One call to the silent player at most, bounded by its lane; then the browser.
        QVERIFY2(took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        // Conclusive only after "pause: done", when no later success for this player is expected.
        QVERIFY(!app.log().contains(QStringLiteral("pause: com.spotify.client applescript pause=true")));
        QVERIFY2(chrome.playbackStatus() == QStringLiteral("Paused"), qPrintable(app.log()));
        // A player started during the take is the user's: the end of the take leaves it playing.
        QVERIFY(startedLater.call(QStringLiteral("Play")));
        pressHotkey();
        QVERIFY2(waitForLogged(app, QStringLiteral("resume: com.google.Chrome browser resume accepted=true"), 1, 120000),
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
        // Has to come before the start, so that the application launches with pausing already off.
        writeSettings(app, R"({"kib.pauseMedia": false})");
        QVERIFY(app.start());
        QVERIFY2(startTake(app, 1), qPrintable(app.log()));
        // There is no line to wait for when nothing should happen, so a fixed time gives an
        // unwanted pause the chance to show.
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
