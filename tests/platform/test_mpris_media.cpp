// SORBELIN_DESKTOP_TEST: the media layer against pretend MPRIS players on the test desktop's
// session bus, their tones in its sound server, and the XTest media key.
#include "PretendPlayer.h"
#include "TestDesktop.h"
#include "platform/linux/LinuxMediaProbes.h"
#include "platform/linux/MediaApplications.h"
#include "platform/linux/MprisPlayers.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <thread>

// After Qt, whose names its macros would otherwise change.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using platform::MediaCommand;
using platform::linux_::MprisPlayers;

namespace {

QString text(const platform::MediaCallOutcome& outcome)
{
    return outcome.ok ? outcome.text.value_or(QStringLiteral("<none>")) : QStringLiteral("error: ") + outcome.errorText.value_or(QString());
}

// Process id and application must match in the same entry; a right id listed under another
// application does not count.
bool outputs(platform::AudioActivityProbing& probe, qint64 pid, const QString& bundleID)
{
    for (const platform::AudioOutputProcess& process : probe.outputtingProcesses()) {
        if (process.pid == pid && process.bundleID == bundleID) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Each test starts its own pretend players and asks a fresh MprisPlayers about them, so marks left
// by a browser pause do not carry over. Player states come from separate processes, which is why
// changes that travel through the sound server or the X server are polled for and not compared at
// once.
class TestMprisMedia : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init() before each test function, so the need for a desktop is checked for each test
    // separately.
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    void playersAreToldApartByTheirNameAndExecutable()
    {
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        // This player and the next take the same option and differ only in their first argument,
        // so their ids can be told apart only by what that argument sets.
        PretendPlayer chrome(QStringLiteral("chrome"), {QStringLiteral("--chromium")});
        PretendPlayer chromium(QStringLiteral("chromium"), {QStringLiteral("--chromium")});
        PretendPlayer other(QStringLiteral("mpv"), {QStringLiteral("--name"), QStringLiteral("mpv")});
        for (PretendPlayer* player : {&spotify, &chrome, &chromium, &other}) {
            QVERIFY(player->start());
        }
        MprisPlayers players;
        // Keyed by bus name. "-" means the player was listed without a known application, while a
        // player that was not listed at all would read as an empty string.
        QMap<QString, QString> found;
        for (const MprisPlayers::Player& player : players.players()) {
            found.insert(player.busName, player.bundleID.value_or(QStringLiteral("-")));
        }
        QCOMPARE(found.value(spotify.busName()), QStringLiteral("com.spotify.client"));
        QCOMPARE(found.value(chrome.busName()), QStringLiteral("com.google.Chrome"));
        QCOMPARE(found.value(chromium.busName()), QStringLiteral("org.chromium.Chromium"));
        QCOMPARE(found.value(other.busName()), QStringLiteral("-"));
        QVERIFY(players.isApplicationRunning(QStringLiteral("com.spotify.client")));
        QVERIFY(players.isApplicationRunning(QStringLiteral("com.google.Chrome")));
        // Known or not, an application with no player started here must not be reported as
        // running.
        QVERIFY(!players.isApplicationRunning(QStringLiteral("com.brave.Browser")));
        QVERIFY(!players.isApplicationRunning(QStringLiteral("com.apple.Music")));
    }

    void aPlayerIsReadPausedAndPlayedOnlyInTheRightState()
    {
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        QVERIFY(spotify.start());
        MprisPlayers players;
        const QString id = QStringLiteral("com.spotify.client");
        // The order of the calls matters from here on, as each answer depends on the state the one
        // before it left.
        QCOMPARE(text(players.run(id, MediaCommand::state)), QStringLiteral("playing"));
        // A play sent to a player that already plays is answered with "skipped", so a caller can
        // tell that it changed nothing.
        QCOMPARE(text(players.run(id, MediaCommand::play)), QStringLiteral("skipped"));
        QCOMPARE(text(players.run(id, MediaCommand::pause)), QStringLiteral("paused"));
        // Asks the player itself, so the answer "paused" is checked against what really happened.
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Paused"));
        QCOMPARE(text(players.run(id, MediaCommand::pause)), QStringLiteral("skipped"));
        QCOMPARE(text(players.run(id, MediaCommand::state)), QStringLiteral("paused"));
        QCOMPARE(text(players.run(id, MediaCommand::play)), QStringLiteral("played"));
        QCOMPARE(spotify.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(text(players.run(QStringLiteral("com.apple.Music"), MediaCommand::state)), QStringLiteral("not-running"));
    }

    void aPlayerThatNeverAnswersIsAnErrorWithinTheCallLimit()
    {
        PretendPlayer spotify(QStringLiteral("spotify"),
                              {QStringLiteral("--name"), QStringLiteral("spotify"), QStringLiteral("--hang")});
        QVERIFY(spotify.start());
        MprisPlayers players;
        QElapsedTimer took;
        // Started after the player is up, so only the call is timed and not the start of the
        // process.
        took.start();
        const platform::MediaCallOutcome outcome = players.run(QStringLiteral("com.spotify.client"), MediaCommand::state);
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.errorText && !outcome.errorText->isEmpty());
        // Well above a prompt reply, yet low enough to notice a call that waits for a long default
        // timeout.
        QVERIFY(took.elapsed() < 2500);
    }

    // A browser's pause pauses each of its players that plays and marks it; its resume plays
    // only the marked players that are still paused.
    void aBrowserResumesOnlyWhatItPaused()
    {
        PretendPlayer first(QStringLiteral("chrome"), {QStringLiteral("--chromium")});
        PretendPlayer second(QStringLiteral("chrome"), {QStringLiteral("--chromium")});
        // Begins paused, as if the user had stopped it earlier, and so must be neither counted nor
        // resumed.
        PretendPlayer idle(QStringLiteral("chrome"), {QStringLiteral("--chromium"), QStringLiteral("--status"),
                                                      QStringLiteral("Paused")});
        for (PretendPlayer* player : {&first, &second, &idle}) {
            QVERIFY(player->start());
        }
        MprisPlayers players;
        const QString id = QStringLiteral("com.google.Chrome");
        // The answer is the number of players paused: first and second, but not idle.
        QCOMPARE(text(players.run(id, MediaCommand::browserPause)), QStringLiteral("2"));
        QCOMPARE(first.playbackStatus(), QStringLiteral("Paused"));
        QCOMPARE(second.playbackStatus(), QStringLiteral("Paused"));
        QVERIFY(second.call(QStringLiteral("Play")));  // the user starts one again meanwhile
        // Only first is both marked and still paused. The second plays already, and idle never got
        // a mark.
        QCOMPARE(text(players.run(id, MediaCommand::browserResume)), QStringLiteral("1"));
        QCOMPARE(first.playbackStatus(), QStringLiteral("Playing"));
        QCOMPARE(idle.playbackStatus(), QStringLiteral("Paused"));
        // The marks are gone: a second resume plays nothing.
        QVERIFY(first.call(QStringLiteral("Pause")));
        // The first player is paused again at this point, so only the missing mark can keep the
        // count at 0.
        QCOMPARE(text(players.run(id, MediaCommand::browserResume)), QStringLiteral("0"));
        QCOMPARE(text(players.run(QStringLiteral("com.brave.Browser"), MediaCommand::browserPause)),
                 QStringLiteral("not-running"));
    }

    void theSoundServerShowsWhoPlays()
    {
        PretendPlayer vlc(QStringLiteral("vlc"), {QStringLiteral("--name"), QStringLiteral("vlc")});
        PretendPlayer chrome(QStringLiteral("chrome"), {QStringLiteral("--chromium"), QStringLiteral("--status"),
                                                        QStringLiteral("Paused")});
        QVERIFY(vlc.start());
        QVERIFY(chrome.start());
        platform::linux_::PulseAudioOutputProbe probe;
        // The tone needs time to show up in the sound server, so the probe is asked again and
        // again for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(outputs(probe, vlc.pid(), QStringLiteral("org.videolan.vlc")), 10000);
        // Asked only after vlc has been seen, when the probe is known to work; earlier, a "no"
        // could just mean that nothing had arrived yet.
        QVERIFY(!outputs(probe, chrome.pid(), QStringLiteral("com.google.Chrome")));
        QVERIFY(chrome.call(QStringLiteral("Play")));
        QTRY_VERIFY_WITH_TIMEOUT(outputs(probe, chrome.pid(), QStringLiteral("com.google.Chrome")), 10000);
        QVERIFY(vlc.call(QStringLiteral("Pause")));
        // Sound must also disappear from the list after a pause, which again takes a moment.
        QTRY_VERIFY_WITH_TIMEOUT(!outputs(probe, vlc.pid(), QStringLiteral("org.videolan.vlc")), 10000);
    }

    // Only the players of the applications asked about count, found by application: a
    // browser's sound comes from another process than the one that owns its player.
    void nowPlayingFollowsTheAskedApplicationsPlayers()
    {
        using platform::NowPlayingState;
        // The process id 1 is made up and belongs to no player here, so a match is possible only
        // through the application.
        const std::vector<platform::AudioOutputProcess> vlcSound{{1, QStringLiteral("org.videolan.vlc")}};
        MprisPlayers players;
        // Without a player for the application nothing can be said, which is a different answer
        // from notPlaying.
        QCOMPARE(players.nowPlayingState(vlcSound), NowPlayingState::unknown);
        PretendPlayer vlc(QStringLiteral("vlc"), {QStringLiteral("--name"), QStringLiteral("vlc")});
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        QVERIFY(vlc.start());
        QVERIFY(spotify.start());
        QCOMPARE(players.nowPlayingState(vlcSound), NowPlayingState::playing);
        QVERIFY(vlc.call(QStringLiteral("Pause")));
        // The spotify player still plays at this moment, so the result also shows that players of
        // other applications are left out.
        QCOMPARE(players.nowPlayingState(vlcSound), NowPlayingState::notPlaying);
        QCOMPARE(players.nowPlayingState({{2, QStringLiteral("com.spotify.client")}}), NowPlayingState::playing);
        // An empty list asks about no application, so the answer is unknown even though a player
        // is playing.
        QCOMPARE(players.nowPlayingState({}), NowPlayingState::unknown);
    }

    void theMediaKeyReachesTheDesktopsHandler()
    {
        PretendPlayer vlc(QStringLiteral("vlc"),
                          {QStringLiteral("--name"), QStringLiteral("vlc"), QStringLiteral("--media-key")});
        QVERIFY(vlc.start());
        platform::linux_::XTestMediaKey key;
        key.sendPlayPause();
        // The key toggles, so the first press has to take effect before the second is sent;
        // otherwise one check could see the state of the other.
        QTRY_COMPARE_WITH_TIMEOUT(vlc.playbackStatus(), QStringLiteral("Paused"), 5000);
        key.sendPlayPause();
        QTRY_COMPARE_WITH_TIMEOUT(vlc.playbackStatus(), QStringLiteral("Playing"), 5000);
    }

    // The user still holds the chord that ended the take. The program whose grab that chord set
    // off takes every key until the chord is let go, so the media key waits for it.
    void theMediaKeyWaitsForAHeldChord()
    {
        PretendPlayer vlc(QStringLiteral("vlc"),
                          {QStringLiteral("--name"), QStringLiteral("vlc"), QStringLiteral("--media-key")});
        QVERIFY(vlc.start());
        // A connection of its own plays the part of the other program that owns the grab, apart
        // from the one sending the media key.
        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        const auto closing = qScopeGuard([display] { XCloseDisplay(display); });
        const KeyCode chord = XKeysymToKeycode(display, XK_F5);
        // AnyModifier lets the grab fire whatever modifier or lock keys are on.
        XGrabKey(display, chord, AnyModifier, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
        // The pretended press sets off the grab, and from then on this connection receives the
        // keyboard until the key is released.
        XTestFakeKeyEvent(display, chord, True, CurrentTime);
        // Xlib buffers requests. XSync waits until the server has handled them, so the chord is
        // really held before the media key is tried.
        XSync(display, False);

        platform::linux_::XTestMediaKey key;
        // Sending waits while the chord is held, so it runs on a thread of its own and leaves this
        // one free to let the chord go.
        std::thread sending([&key] { key.sendPlayPause(); });
        // Gives a key that was sent too early time to reach the player, so that the next check
        // would notice it.
        QTest::qWait(300);
        QCOMPARE(vlc.playbackStatus(), QStringLiteral("Playing"));
        // The release ends the active grab, which is what the waiting thread needs before it can
        // send.
        XTestFakeKeyEvent(display, chord, False, CurrentTime);
        XSync(display, False);
        // Joined before the grab is removed, so the key goes out because the chord was let go and
        // not because the grab vanished.
        sending.join();
        XUngrabKey(display, chord, AnyModifier, DefaultRootWindow(display));
        XSync(display, False);
        QTRY_COMPARE_WITH_TIMEOUT(vlc.playbackStatus(), QStringLiteral("Paused"), 5000);
    }

    void consentFollowsWhetherTheTargetRuns()
    {
        MprisPlayers players;
        // Holds on to the players object, which is declared before it and therefore outlives it.
        platform::linux_::SessionBusAutomationConsent consent(players);
        QCOMPARE(consent.status(QStringLiteral("com.spotify.client"), true), platform::AutomationConsentStatus::notRunning);
        PretendPlayer spotify(QStringLiteral("spotify"), {QStringLiteral("--name"), QStringLiteral("spotify")});
        QVERIFY(spotify.start());
        // The same consent object answered notRunning before the player started, so its answer
        // must be worked out anew for each call.
        QCOMPARE(consent.status(QStringLiteral("com.spotify.client"), false), platform::AutomationConsentStatus::authorized);
    }
};

QTEST_GUILESS_MAIN(TestMprisMedia)
#include "test_mpris_media.moc"
