// The pure rules of media control: answers of players and browsers, which process belongs to
// which browser, the JavaScript hint, and when the media key may be pressed.
#include "media/BrowserMedia.h"
#include "media/MediaProbes.h"
#include "media/ScriptedMediaPlayer.h"

#include <QtTest>

using Processes = std::vector<AudioOutputProcess>;
// QTest keeps column values by metatype, so the types used as table columns are declared here,
// ahead of the addColumn and QFETCH calls that name them.
Q_DECLARE_METATYPE(Processes)
Q_DECLARE_METATYPE(BrowserPauseRead)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MediaPlaybackState)
Q_DECLARE_METATYPE(NowPlayingState)

namespace {

// Passed to the rules as this application's own process id. A row that gives it to a process
// expects that process to be left out, whatever its bundle id; the other rows use small ids that
// cannot collide with it.
constexpr qint32 kOwnPID = 500;

// Writes each process as pid:bundle id, so {1, org.videolan.vlc} becomes "1:org.videolan.vlc".
// Comparing such lists checks the pid, the id and the order together, and a failed comparison
// prints readable text.
QStringList ids(const Processes& processes)
{
    QStringList out;
    for (const AudioOutputProcess& p : processes) {
        out.append(QStringLiteral("%1:%2").arg(p.pid).arg(p.bundleID));
    }
    return out;
}

}  // namespace

// Qt Test runs a slot once for each row of the function with the same name plus _data, and once if
// there is no such function. The class holds no state, so the tests do not depend on their order.
class TestMediaRules : public QObject {
    Q_OBJECT

private slots:
    void playerAnswers_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<MediaPlaybackState>("state");
        QTest::newRow("playing") << std::optional<QString>(QStringLiteral("playing")) << MediaPlaybackState::playing;
        QTest::newRow("paused, trailing line feed")
            << std::optional<QString>(QStringLiteral("paused\n")) << MediaPlaybackState::paused;
        // White space around the word is dropped before it is compared, but case counts: " stopped
        // " is read as stopped, while "Playing" further down is unknown.
        QTest::newRow("stopped") << std::optional<QString>(QStringLiteral(" stopped ")) << MediaPlaybackState::stopped;
        QTest::newRow("not running")
            << std::optional<QString>(QStringLiteral("not-running")) << MediaPlaybackState::notRunning;
        QTest::newRow("fast-forwarding answers unknown")
            << std::optional<QString>(QStringLiteral("unknown")) << MediaPlaybackState::unknown;
        QTest::newRow("other word") << std::optional<QString>(QStringLiteral("Playing")) << MediaPlaybackState::unknown;
        // No answer at all is read as unknown, not as notRunning, which takes the explicit word
        // "not-running".
        QTest::newRow("absent") << std::optional<QString>() << MediaPlaybackState::unknown;
    }
    void playerAnswers()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(MediaPlaybackState, state);
        QCOMPARE(mediaPlaybackState(answer), state);
    }

    // The whole answer has to be one number to count as a read: above zero is paused with that
    // count, zero or below is idle. Other text, apart from "not-running", is unreadable and is
    // kept word for word, because the JavaScript hint is later looked for in it.
    void browserAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<BrowserPauseRead>("read");
        QTest::newRow("three") << QStringLiteral("3") << BrowserPauseRead::paused(3);
        QTest::newRow("plus sign") << QStringLiteral("+2") << BrowserPauseRead::paused(2);
        QTest::newRow("zero") << QStringLiteral("0") << BrowserPauseRead::idle();
        QTest::newRow("minus one") << QStringLiteral("-1") << BrowserPauseRead::idle();
        QTest::newRow("not running") << QStringLiteral("not-running") << BrowserPauseRead::notRunning();
        QTest::newRow("empty") << QString() << BrowserPauseRead::unreadable(QString());
        QTest::newRow("unreadable with reason")
            << QStringLiteral("unreadable no window") << BrowserPauseRead::unreadable(QStringLiteral("unreadable no window"));
        QTest::newRow("number and word") << QStringLiteral("3 tabs") << BrowserPauseRead::unreadable(QStringLiteral("3 tabs"));
        // Twenty nines exceed the largest signed 64-bit value, 9223372036854775807. The answer
        // must end as unreadable and not as a wrapped or clamped count.
        QTest::newRow("too large for 64 bits")
            << QStringLiteral("99999999999999999999") << BrowserPauseRead::unreadable(QStringLiteral("99999999999999999999"));
        QTest::newRow("sign alone") << QStringLiteral("-") << BrowserPauseRead::unreadable(QStringLiteral("-"));
    }
    void browserAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(BrowserPauseRead, read);
        QCOMPARE(parseBrowserPauseAnswer(answer), read);
    }

    // An empty browser column means that the process belongs to no known browser.
    void processesOfBrowsers_data()
    {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("browser");
        QTest::newRow("chrome") << QStringLiteral("com.google.Chrome") << QStringLiteral("chrome");
        QTest::newRow("chrome helper") << QStringLiteral("com.google.Chrome.helper") << QStringLiteral("chrome");
        QTest::newRow("chrome helper renderer")
            << QStringLiteral("com.google.Chrome.helper.Renderer") << QStringLiteral("chrome");
        // A shared beginning is not enough: after Chrome's own id only the helper suffix, with or
        // without a further part, leads to Chrome.
        QTest::newRow("chrome other suffix") << QStringLiteral("com.google.Chrome.canary") << QString();
        // Safari's sound can come from WebKit processes whose ids do not begin with
        // com.apple.Safari, so the GPU and WebContent processes are mapped to it by name. The
        // Networking process is not.
        QTest::newRow("webkit gpu") << QStringLiteral("com.apple.WebKit.GPU") << QStringLiteral("safari");
        QTest::newRow("webkit content xpc")
            << QStringLiteral("com.apple.WebKit.WebContent.xpc") << QStringLiteral("safari");
        QTest::newRow("other webkit") << QStringLiteral("com.apple.WebKit.Networking") << QString();
        QTest::newRow("edge") << QStringLiteral("com.microsoft.edgemac") << QStringLiteral("edge");
        QTest::newRow("case differs") << QStringLiteral("com.brave.browser") << QString();
        QTest::newRow("no identifier") << QString() << QString();
    }
    void processesOfBrowsers()
    {
        QFETCH(QString, process);
        QFETCH(QString, browser);
        const auto kind = browserKind(process);
        // A missing kind becomes an empty string, so one comparison covers both a match and no
        // match.
        QCOMPARE(kind ? browserKindRawValue(*kind) : QString(), browser);
    }

    void outputtingBrowsersAreInKindOrderOnceEachAndNeverThisApplication()
    {
        // Edge comes first here and Chrome appears twice, through its helper and as itself. The
        // result names Chrome once, by its main id, and puts it before Edge, so the order is that
        // of the kinds and not of the processes. Brave is a known browser but carries this
        // application's pid, and VLC is no browser.
        const Processes processes{{10, QStringLiteral("com.microsoft.edgemac")},
                                  {11, QStringLiteral("com.google.Chrome.helper")},
                                  {12, QStringLiteral("com.google.Chrome")},
                                  {kOwnPID, QStringLiteral("com.brave.Browser")},
                                  {13, QStringLiteral("org.videolan.vlc")}};
        QCOMPARE(outputtingBrowserIDs(processes, kOwnPID),
                 (QStringList{QStringLiteral("com.google.Chrome"), QStringLiteral("com.microsoft.edgemac")}));
    }

    void browserKindsRoundTripTheirRawValues()
    {
        // Looping over allBrowserKinds checks a kind added there without a new row.
        for (BrowserKind kind : allBrowserKinds()) {
            QCOMPARE(browserKindFromRawValue(browserKindRawValue(kind)), std::optional<BrowserKind>(kind));
        }
        QCOMPARE(browserKindFromRawValue(QStringLiteral("firefox")), std::optional<BrowserKind>());
    }

    // An empty message column means that no hint is given. Either of two phrases in the error text
    // brings one, and the Safari row in capitals shows that case does not matter.
    void javaScriptHints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<QString>("message");
        const std::optional<QString> off(
            QStringLiteral("unreadable Executing JavaScript through AppleScript is turned off. (12)"));
        QTest::newRow("chrome") << QStringLiteral("chrome") << off
                                << QStringLiteral("Chrome kept playing. Turn on View → Developer → Allow JavaScript "
                                                  "from Apple Events to pause it.");
        QTest::newRow("safari, other phrase")
            << QStringLiteral("safari") << std::optional<QString>(QStringLiteral("You must enable ALLOW JAVASCRIPT FROM APPLE EVENTS"))
            << QStringLiteral("Safari kept playing. Turn on Settings → Advanced → Allow JavaScript from Apple Events "
                              "to pause it.");
        // Arc gets the same error text as Chrome and still no hint.
        QTest::newRow("arc never") << QStringLiteral("arc") << off << QString();
        QTest::newRow("another error") << QStringLiteral("edge") << std::optional<QString>(QStringLiteral("timeout"))
                                       << QString();
        QTest::newRow("no text") << QStringLiteral("brave") << std::optional<QString>() << QString();
    }
    void javaScriptHints()
    {
        QFETCH(QString, kind);
        QFETCH(std::optional<QString>, error);
        QFETCH(QString, message);
        // The optional is dereferenced unchecked, so the kind column must hold a raw value that
        // browserKindFromRawValue knows.
        const auto hint = javaScriptHint(*browserKindFromRawValue(kind), error);
        QCOMPARE(hint ? hint->message : QString(), message);
        if (hint) {
            QCOMPARE(hint->bundleID, browserBundleID(*browserKindFromRawValue(kind)));
        }
    }

    void aHintIsGivenOncePerBrowser()
    {
        BrowserHintSession session;
        // The question itself marks the browser as told: the same call answers true first and
        // false the second time, with nothing in between. Browsers are remembered apart, so Safari
        // still gets its turn.
        QVERIFY(session.shouldShowHint(QStringLiteral("com.google.Chrome")));
        QVERIFY(!session.shouldShowHint(QStringLiteral("com.google.Chrome")));
        QVERIFY(session.shouldShowHint(QStringLiteral("com.apple.Safari")));
    }

    void keyTargets_data()
    {
        QTest::addColumn<Processes>("outputting");
        QTest::addColumn<QStringList>("targets");
        // Targets are processes, not applications, so VLC and its helper are both listed, each
        // with its own pid.
        QTest::newRow("vlc and a vlc helper")
            << Processes{{1, QStringLiteral("org.videolan.vlc")}, {2, QStringLiteral("org.videolan.vlc.helper")}}
            << QStringList{QStringLiteral("1:org.videolan.vlc"), QStringLiteral("2:org.videolan.vlc.helper")};
        // An id counts as a part of a player only when a dot follows the player's id.
        // com.apple.TVPlus merely begins with the same letters as com.apple.TV.
        QTest::newRow("tv without the dot") << Processes{{3, QStringLiteral("com.apple.TVPlus")}} << QStringList{};
        QTest::newRow("this application") << Processes{{kOwnPID, QStringLiteral("org.videolan.vlc")}} << QStringList{};
        QTest::newRow("no identifier") << Processes{{4, QString()}} << QStringList{};
        // The left-out set drops the exact id org.mozilla.firefox.player, while
        // org.mozilla.firefox, the id it extends, stays a target.
        QTest::newRow("scripted player left out")
            << Processes{{5, QStringLiteral("org.mozilla.firefox.player")}, {6, QStringLiteral("org.mozilla.firefox")}}
            << QStringList{QStringLiteral("6:org.mozilla.firefox")};
    }
    void keyTargets()
    {
        QFETCH(Processes, outputting);
        QFETCH(QStringList, targets);
        QCOMPARE(ids(mediaKeyTargets(outputting, kOwnPID, {QStringLiteral("org.mozilla.firefox.player")})), targets);
    }

    void aProcessStartedByTheKeyIsNewEvenWhenItsApplicationPlayedBefore()
    {
        // Processes are compared by pid: VLC already played as pid 1, yet pid 3 is new and is
        // reported. Pid 4 is new as well, but its application is not one the media key is meant
        // for.
        const Processes before{{1, QStringLiteral("org.videolan.vlc")}, {2, QStringLiteral("com.example.other")}};
        const Processes after{{1, QStringLiteral("org.videolan.vlc")},
                              {2, QStringLiteral("com.example.other")},
                              {3, QStringLiteral("org.videolan.vlc")},
                              {4, QStringLiteral("com.example.other")}};
        QCOMPARE(ids(newlyStartedKeyTargets(before, after, kOwnPID, {})), QStringList{QStringLiteral("3:org.videolan.vlc")});
    }

    // A play/pause key toggles, so a press at the wrong moment could stop something or start
    // something else. The press is expected in one row only: something is held, it is silent, and
    // now playing clearly says that nothing plays.
    void keyResume_data()
    {
        QTest::addColumn<Processes>("held");
        QTest::addColumn<Processes>("outputting");
        QTest::addColumn<NowPlayingState>("nowPlaying");
        QTest::addColumn<bool>("press");
        const Processes vlc{{1, QStringLiteral("org.videolan.vlc")}};
        QTest::newRow("silent and nothing plays") << vlc << Processes{} << NowPlayingState::notPlaying << true;
        QTest::newRow("held process outputs again") << vlc << vlc << NowPlayingState::notPlaying << false;
        QTest::newRow("something else plays") << vlc << Processes{} << NowPlayingState::playing << false;
        // Not knowing counts against the press, just like playing.
        QTest::newRow("now playing unknown") << vlc << Processes{} << NowPlayingState::unknown << false;
        QTest::newRow("nothing held") << Processes{} << Processes{} << NowPlayingState::notPlaying << false;
    }
    void keyResume()
    {
        QFETCH(Processes, held);
        QFETCH(Processes, outputting);
        QFETCH(NowPlayingState, nowPlaying);
        QFETCH(bool, press);
        QCOMPARE(shouldResumeMediaKey(held, outputting, nowPlaying), press);
    }
};

QTEST_GUILESS_MAIN(TestMediaRules)
#include "test_media_rules.moc"
