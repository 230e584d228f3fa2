// The pause at a take's start and the resume at its end, with doubles for every player,
// browser, probe and the consent, on media control's real worker threads and virtual time.
#include "CapturingLogSink.h"
#include "MediaDoubles.h"
#include "VirtualClock.h"
#include "media/SessionMediaControl.h"
#include "platform/UserDefaults.h"

#include <QtTest>

#include <atomic>

// Tests drive SessionMediaControl through takes: a Rig builds it from doubles, a test sets what
// they report, and pauseIfPlaying and resumeIfWePaused do the work. Results are read back three
// ways: the log lines in category "media", the shared journal of actions on the doubles, and
// isHolding. Worker threads run in real time while timeouts and delays follow the virtual clock,
// so waiting goes through Rig::drive, which serves both. Gates on the doubles hold a worker inside
// one call, which lets a test end a take or pass a timeout at an exact point before opening the
// gate again.
Q_DECLARE_METATYPE(std::deque<NowPlayingState>)

namespace {

// These ids appear inside the expected log lines and journal entries, so the doubles, the consent
// answers and the not-running set have to use the same spelling.
const QString kMusic = QStringLiteral("com.apple.Music");
const QString kSpotify = QStringLiteral("com.spotify.client");
const QString kChrome = QStringLiteral("com.google.Chrome");
const QString kSafari = QStringLiteral("com.apple.Safari");
// Media control is told that this is its own process id. Output entries carrying it stand for the
// app's own sound and must be left out of the outputting list.
constexpr qint32 kOwnPID = 4242;

// One media control with its doubles. Members are initialised in declaration order, so the journal
// stands before the doubles that are constructed with it. The doubles are shared pointers because
// media control gets its own references to them, and a test may keep one beyond the Rig.
struct Rig {
    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    MediaJournal journal;
    std::shared_ptr<FakePlayer> music = std::make_shared<FakePlayer>(kMusic, journal);
    std::shared_ptr<FakePlayer> spotify = std::make_shared<FakePlayer>(kSpotify, journal);
    std::vector<std::shared_ptr<FakeBrowser>> browsers;
    std::shared_ptr<FakeConsent> consent = std::make_shared<FakeConsent>(journal);
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    std::shared_ptr<FakeNowPlaying> nowPlaying = std::make_shared<FakeNowPlaying>();
    std::shared_ptr<FakeMediaKey> key = std::make_shared<FakeMediaKey>(journal);
    QSet<QString> notRunning;
    std::unique_ptr<SessionMediaControl> media;
    ScopedLogCapture log;

    // With the default delay of zero the check after a media key press needs no virtual time.
    // Tests about that check pass 0.8 instead.
    explicit Rig(double keyVerifyDelay = 0.0)
    {
        MediaControlParts parts;
        parts.players = {music, spotify};
        // The doubles are stored in the order of allBrowserKinds, which browser() relies on when
        // it uses a kind as an index.
        for (BrowserKind kind : allBrowserKinds()) {
            browsers.push_back(std::make_shared<FakeBrowser>(kind, journal));
            parts.browsers.push_back(browsers.back());
        }
        parts.consent = consent;
        // The closure captures the Rig itself, so the Rig must outlive media control. The lock is
        // there because the question can come from a worker thread while a test replaces the set.
        parts.isApplicationRunning = [this](const QString& id) {
            std::lock_guard guard(runningLock);
            return !notRunning.contains(id);
        };
        parts.audio = audio;
        parts.mediaKey = key;
        parts.nowPlaying = nowPlaying;
        parts.ownPID = kOwnPID;
        parts.keyVerifyDelay = keyVerifyDelay;
        media = std::make_unique<SessionMediaControl>(defaults, clock, std::move(parts));
    }
    // Media control goes first, by hand. Left to the implicit order, runningLock and the log
    // capture, both declared after media, would be destroyed before it, while its jobs could still
    // ask isApplicationRunning or write a line.
    ~Rig()
    {
        media.reset();
    }
    // Replaces the whole set and does not add to it: a test that wants Music to stay not running
    // has to name it again in a later call.
    void setNotRunning(const QSet<QString>& ids)
    {
        std::lock_guard guard(runningLock);
        notRunning = ids;
    }
    // Uses the enum value as the index, which holds only while allBrowserKinds lists the kinds in
    // enum order from zero without a gap.
    FakeBrowser& browser(BrowserKind kind) { return *browsers[static_cast<size_t>(kind)]; }

    // Runs main-thread work and moves virtual time on in small steps until the condition holds.
    bool drive(const std::function<bool()>& done, double realSeconds = 20.0)
    {
        // The limit is counted in real time, since virtual time moves only when this loop moves
        // it. A condition that never comes true therefore ends in false after 20 seconds and not
        // in a hang.
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > realSeconds * 1000) {
                return false;
            }
            // Workers and queued main-thread work get a chance to finish first, and only if the
            // condition still fails does virtual time move by 0.05 s. A timeout of 1.25 s thus
            // takes about 25 rounds, and a condition met without waiting leaves the clock where it
            // was.
            clock.runUntil(done, 0.01);
            if (!done()) {
                clock.advance(0.05);
            }
        }
        return true;
    }
    // Starts a take's pause and waits for its closing log line. Use it only when the pause will
    // really run: with a hold still in place, or pausing switched off, no new "pause: done" comes
    // and the wait runs into its limit.
    bool pauseAndWait()
    {
        // Lines from earlier takes stay in the log, so the count before the start is the mark to
        // pass. After one finished take it is 1, and the wait ends at 2; a plain search would be
        // satisfied by the old line.
        const qsizetype before = log->lines().filter(QStringLiteral("pause: done")).size();
        media->pauseIfPlaying();
        return drive([&] { return log->lines().filter(QStringLiteral("pause: done")).size() > before; });
    }
    // A static coroutine with parameters, because parameters are copied into the coroutine frame,
    // while a capturing lambda's captures would die with the lambda. The shared flag stays valid
    // even if the caller returns early; media is only a reference and has to live until the resume
    // ends.
    static QCoro::Task<> resumeInto(SessionMediaControl& media, bool settle, std::shared_ptr<bool> done)
    {
        co_await media.resumeIfWePaused(settle);
        *done = true;
    }
    // Starts the resume without waiting for it, so a test can act while it runs. The QCoro task
    // begins at once and goes on after the returned Task object is dropped; the flag is the only
    // sign that it has ended.
    std::shared_ptr<bool> startResume(bool settle)
    {
        auto done = std::make_shared<bool>(false);
        resumeInto(*media, settle, done);
        return done;
    }
    bool resumeAndWait(bool settle)
    {
        auto done = startResume(settle);
        return drive([&] { return *done; });
    }
    // The media lines, without the category prefix.
    QStringList mediaLines()
    {
        QStringList out;
        for (const platform::LogRecord& record : log->records()) {
            if (record.category == QLatin1String("media")) {
                out.append(record.message);
            }
        }
        return out;
    }
    std::mutex runningLock;
};

// Works on its own copy of the list, so a test can drop lines it does not care about and still
// compare the rest in exact order.
QStringList without(QStringList lines, const QString& fragment)
{
    lines.removeIf([&](const QString& line) { return line.contains(fragment); });
    return lines;
}

}  // namespace

class TestSessionMediaControl : public QObject {
    Q_OBJECT

private slots:
    void nothingPlayingHoldsNothing()
    {
        Rig rig;
        // An application that is not running gets its permission line and nothing more: there is
        // no playback read for Music below, while Spotify is read and found paused.
        rig.setNotRunning({kMusic});
        QVERIFY(rig.pauseAndWait());
        QCOMPARE(rig.mediaLines(), (QStringList{
                                       QStringLiteral("pause: com.apple.Music permission=notRunning"),
                                       QStringLiteral("pause: com.spotify.client permission=authorized"),
                                       QStringLiteral("pause: com.spotify.client playback state=\"paused\""),
                                       QStringLiteral("pause: outputting= keyTargets="),
                                       QStringLiteral("pause: no media key (nothing else outputting)"),
                                       QStringLiteral("pause: done scripted= browsers= keyHeld=false"),
                                   }));
        QVERIFY(!rig.media->isHolding());
        // The stale hold does not keep the next take from pausing.
        rig.spotify->setState(MediaPlaybackState::playing);
        // Music is still not running here, so the new hold can only come from Spotify, which now
        // plays.
        QVERIFY(rig.pauseAndWait());
        QVERIFY(rig.media->isHolding());
    }

    void pausingSwitchedOffPausesNothing_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("pauses");
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        // An invalid QVariant means that the key is never written, so this row checks the default:
        // pausing is on.
        QTest::newRow("absent") << QVariant() << true;
    }
    void pausingSwitchedOffPausesNothing()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, pauses);
        Rig rig;
        if (stored.isValid()) {
            rig.defaults.setObject(QStringLiteral("kib.pauseMedia"), stored);
        }
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.media->pauseIfPlaying();
        // Asked straight after the call, before any worker result is waited for. The hold begins
        // with the start of the pause and is dropped later if the job ends with nothing paused.
        QCOMPARE(rig.media->isHolding(), pauses);
        if (pauses) {
            QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: done")); }));
        } else {
            // A pause that is switched off logs nothing, so there is no line to wait for. The
            // short real wait gives a wrongly started job time to show itself.
            QTest::qWait(50);
            QVERIFY(rig.mediaLines().isEmpty());
        }
        QCOMPARE(rig.spotify->state(), pauses ? MediaPlaybackState::paused : MediaPlaybackState::playing);
    }

    // A player, a browser and a media-key application, paused at the start and resumed at the
    // end in the order key, browsers, players, after the settle.
    void pausesEverythingAndResumesOnlyThat()
    {
        Rig rig;
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.browser(BrowserKind::chrome).setRead(BrowserPauseRead::paused(2));
        // Three outputs with three fates: the first belongs to the app's own process id and is
        // dropped, the Chrome helper counts as Chrome and is handled by script, and process 30 is
        // left as the only target for the media key.
        rig.audio->set({{kOwnPID, QStringLiteral("org.videolan.vlc")},
                        {20, QStringLiteral("com.google.Chrome.helper")},
                        {30, QStringLiteral("org.videolan.vlc")}});
        // The answers are taken in order: playing before the key press, which permits it, and
        // notPlaying after it, which together with the vanished process 30 proves that the key
        // paused something.
        rig.nowPlaying->set({NowPlayingState::playing, NowPlayingState::notPlaying});
        rig.key->onPress = [&] { rig.audio->set({{20, QStringLiteral("com.google.Chrome.helper")}}); };
        QVERIFY(rig.pauseAndWait());
        QVERIFY(rig.media->isHolding());
        // The permission lines are covered by other tests. Without them the list shows the order
        // of the steps: players, then browsers, then the output probe and the key.
        QCOMPARE(without(rig.mediaLines(), QStringLiteral("permission=")),
                 (QStringList{
                     QStringLiteral("pause: com.apple.Music playback state=\"paused\""),
                     QStringLiteral("pause: com.spotify.client playback state=\"playing\""),
                     QStringLiteral("pause: com.spotify.client applescript pause=true"),
                     QStringLiteral("pause: com.google.Chrome browser playback read=\"2\""),
                     QStringLiteral("pause: outputting=com.google.Chrome.helper,org.videolan.vlc keyTargets=org.videolan.vlc"),
                     QStringLiteral("pause: media key sent"),
                     QStringLiteral("pause: done scripted=com.spotify.client browsers=com.google.Chrome keyHeld=true"),
                 }));

        // A second start while the pause is held does nothing.
        rig.media->pauseIfPlaying();
        // The ignored second start leaves no line behind, so only a fixed wait can show that no
        // second "pause: done" turns up.
        QTest::qWait(50);
        QCOMPARE(rig.mediaLines().filter(QStringLiteral("pause: done")).size(), 1);

        rig.log->clear();
        // Process 30 stays silent, which the key resume depends on: if a paused process were
        // outputting again, the press would be left out, since the key toggles and could stop it.
        rig.audio->set({{20, QStringLiteral("com.google.Chrome.helper")}});
        const QStringList before = rig.journal.entries();
        const double start = rig.clock.monotonicNow();
        QVERIFY(rig.resumeAndWait(true));
        // Measured on the virtual clock, so the 0.2 s settle is proven without depending on the
        // speed of the machine.
        QVERIFY(rig.clock.monotonicNow() - start >= 0.2);
        QVERIFY(!rig.media->isHolding());
        QCOMPARE(rig.mediaLines(), (QStringList{
                                       QStringLiteral("resume: media key sent"),
                                       QStringLiteral("resume: com.google.Chrome browser resume accepted=true"),
                                       QStringLiteral("resume: com.spotify.client playback state=\"paused\""),
                                       QStringLiteral("resume: com.spotify.client applescript play=true"),
                                   }));
        // Only entries added since the pause count. The pattern keeps the key press, the browser
        // resume and the closing "play" of a player, and drops reads. The journal is shared by the
        // doubles, so it gives their order relative to each other.
        const QStringList after = rig.journal.entries().mid(before.size()).filter(QRegularExpression("key|resume|play$"));
        QCOMPARE(after, (QStringList{QStringLiteral("media key"), QStringLiteral("com.google.Chrome browser resume"),
                                     QStringLiteral("com.spotify.client play")}));
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::playing);

        // Resumed once only.
        rig.log->clear();
        // The first resume used up the hold, so a repeated one must not toggle the key or start a
        // player that the user may have stopped since.
        QVERIFY(rig.resumeAndWait(true));
        QVERIFY(rig.mediaLines().isEmpty());
    }

    void aTimedOutConsentStillReadsAndPauses()
    {
        Rig rig;
        // Set apart from the hanging question on purpose: an answer of notDetermined is a real
        // answer and stops the pause for that player, while a missing answer lets the state read
        // go ahead.
        rig.consent->set(kSpotify, AutomationConsentStatus::notDetermined);
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.music->setState(MediaPlaybackState::playing);
        // The consent question for Music hangs; the guard gives up and the player is tried.
        rig.consent->holdAt({kMusic});
        rig.consent->gate.close();
        rig.media->pauseIfPlaying();
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: com.apple.Music consent timed out")); }));
        // Opened only after the timeout line, so Music's pause cannot be owed to an answer that
        // arrived in time.
        rig.consent->gate.open();
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: done")); }));
        QVERIFY(rig.mediaLines().contains(
            QStringLiteral("pause: com.apple.Music consent timed out; reading player state anyway")));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: com.apple.Music applescript pause=true")));
        // notDetermined leaves Spotify alone.
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: com.spotify.client permission=notDetermined")));
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::playing);
    }

    // The answer that came too late is still kept, after its caller, the media control and the
    // clock have gone.
    void aConsentAnswerThatOutlivesTheMediaControlUsesNoneOfIt()
    {
        auto rig = std::make_unique<Rig>();
        const std::shared_ptr<FakeConsent> consent = rig->consent;
        rig->music->setState(MediaPlaybackState::playing);
        consent->holdAt({kMusic});
        consent->gate.close();
        rig->media->pauseIfPlaying();
        QVERIFY(rig->drive([&] { return rig->log->contains(QStringLiteral("pause: com.apple.Music consent timed out")); }));
        QVERIFY(rig->drive([&] { return rig->log->contains(QStringLiteral("pause: done")); }));
        rig.reset();
        consent->gate.open();
        // The late question lets go of its provider once it has ended.
        QElapsedTimer waited;
        waited.start();
        // Polls in real time because the virtual clock went with the Rig. The count starts above
        // one while the late question still holds its provider, and reaching one means that the
        // test's reference is the last.
        while (consent.use_count() > 1 && waited.elapsed() < 10'000) {
            QThread::msleep(5);
        }
        QCOMPARE(consent.use_count(), 1L);
    }

    void aStateReadThatTimesOutIsUnreadableAndNotPaused()
    {
        Rig rig;
        rig.setNotRunning({kMusic});
        rig.spotify->setState(MediaPlaybackState::playing);
        // The read hangs until its 1.25 s of virtual time are over. A state that could not be read
        // counts as unreadable, never as playing, so no pause is sent and nothing is held.
        rig.spotify->readGate.close();
        QVERIFY(rig.pauseAndWait());
        // Lets the blocked read come to its end before the Rig is taken down.
        rig.spotify->readGate.open();
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: com.spotify.client playback state=\"unreadable\"")));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("script.com.spotify.client: timed out after 1.25s")));
        QVERIFY(!rig.media->isHolding());
    }

    // The take ends while the job reads a player: the job stops at its next check, no browser
    // or key step runs, and only what was paused so far is resumed.
    void aTakeEndingDuringThePlayerStepStopsThePause()
    {
        Rig rig;
        rig.music->setState(MediaPlaybackState::playing);
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}});
        rig.spotify->readGate.close();
        rig.media->pauseIfPlaying();
        // One waiter means that the worker is inside Spotify's read. Players are handled in list
        // order, so Music has been paused by now.
        QVERIFY(rig.drive([&] { return rig.spotify->readGate.waiting() == 1; }));
        // The resume is asked for while the pause job is still blocked. It has to wait for that
        // job's result, since only then is it known that Music was paused and Spotify was not.
        auto resumed = rig.startResume(false);
        rig.spotify->readGate.open();
        QVERIFY(rig.drive([&] { return *resumed; }));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: done scripted=com.apple.Music browsers= keyHeld=false")));
        // No output probe shows that the job stopped before the browser and key steps, although
        // the media-key application set up above was outputting.
        QCOMPARE(rig.audio->probes(), 0);
        QCOMPARE(rig.music->state(), MediaPlaybackState::playing);
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::playing);
    }

    // The take ends while the job pauses a browser: what was paused is kept for the resume,
    // and no media key is pressed after the take.
    void aTakeEndingDuringTheBrowserStepPressesNoKey_data()
    {
        QTest::addColumn<bool>("forget");
        QTest::newRow("resumed") << false;
        QTest::newRow("forgotten") << true;
    }
    void aTakeEndingDuringTheBrowserStepPressesNoKey()
    {
        QFETCH(bool, forget);
        Rig rig;
        // The second process, together with now playing reporting playing, would normally earn a
        // key press. Its absence further down is therefore due to the take having ended, not to a
        // missing target.
        rig.audio->set({{20, QStringLiteral("com.google.Chrome")}, {30, QStringLiteral("org.videolan.vlc")}});
        rig.nowPlaying->set({NowPlayingState::playing, NowPlayingState::notPlaying});
        rig.browser(BrowserKind::chrome).setRead(BrowserPauseRead::paused(1));
        rig.browser(BrowserKind::chrome).pauseGate.close();
        rig.media->pauseIfPlaying();
        QVERIFY(rig.drive([&] { return rig.browser(BrowserKind::chrome).pauseGate.waiting() == 1; }));
        std::shared_ptr<bool> resumed;
        // Both endings come while Chrome's pause is blocked. Forgetting gives up the hold without
        // a resume, so Chrome still appears in the closing line but gets no resume entry.
        if (forget) {
            rig.media->forgetPause();
        } else {
            resumed = rig.startResume(false);
        }
        rig.browser(BrowserKind::chrome).pauseGate.open();
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: done")); }));
        if (resumed) {
            QVERIFY(rig.drive([&] { return *resumed; }));
        }
        QVERIFY(!rig.journal.entries().contains(QStringLiteral("media key")));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: done scripted= browsers=com.google.Chrome keyHeld=false")));
        QCOMPARE(rig.journal.entries().contains(QStringLiteral("com.google.Chrome browser resume")), !forget);
        QVERIFY(!rig.media->isHolding());
    }

    void theOwnProcessIsNeverOutputting()
    {
        Rig rig;
        // One entry looks like a key target and the other like a browser, so the process id has to
        // be filtered before either step sees the list.
        rig.audio->set({{kOwnPID, QStringLiteral("org.videolan.vlc")}, {kOwnPID, QStringLiteral("com.google.Chrome")}});
        QVERIFY(rig.pauseAndWait());
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: outputting= keyTargets=")));
        QVERIFY(!rig.journal.entries().contains(QStringLiteral("com.google.Chrome browser pause")));
    }

    void aKeyThatIsNotProvenHoldsNothing_data()
    {
        // Qt can carry this column type because of the Q_DECLARE_METATYPE at the top. The deque
        // holds the answers in order; with a single entry, that answer also serves the read after
        // the press.
        QTest::addColumn<std::deque<NowPlayingState>>("nowPlaying");
        QTest::addColumn<bool>("keyStartsAnother");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("presses");
        // Sound output by itself does not prove playback. Since the key toggles, pressing it on a
        // guess could start something, so an unknown state means zero presses.
        QTest::newRow("now playing before is unknown")
            << std::deque<NowPlayingState>{NowPlayingState::unknown} << false
            << QStringLiteral("pause: no media key (now playing=unknown; outputting alone is not proof of playback)") << 0;
        QTest::newRow("still playing after")
            << std::deque<NowPlayingState>{NowPlayingState::playing} << false
            << QStringLiteral("pause: media key sent but now playing=playing; no key resume") << 1;
        QTest::newRow("unknown after")
            << std::deque<NowPlayingState>{NowPlayingState::playing, NowPlayingState::unknown} << false
            << QStringLiteral("pause: media key sent but now playing=unknown; no key resume") << 1;
        // Now playing reports success here, yet a new process is outputting, and that outweighs
        // it. The second press toggles the started player back, which makes two presses and still
        // no hold.
        QTest::newRow("the key started another player")
            << std::deque<NowPlayingState>{NowPlayingState::playing, NowPlayingState::notPlaying} << true
            << QStringLiteral("pause: media key started org.videolan.vlc; sent again to undo, no key resume") << 2;
    }
    void aKeyThatIsNotProvenHoldsNothing()
    {
        QFETCH(std::deque<NowPlayingState>, nowPlaying);
        QFETCH(bool, keyStartsAnother);
        QFETCH(QString, line);
        QFETCH(int, presses);
        Rig rig(0.8);
        rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}});
        rig.nowPlaying->set(nowPlaying);
        if (keyStartsAnother) {
            rig.key->onPress = [&] {
                // Process 31 has the same bundle id as process 30, which was outputting before.
                // Only a comparison by process, not by id, can tell that the press started
                // something.
                rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}, {31, QStringLiteral("org.videolan.vlc")}});
            };
        }
        QVERIFY(rig.pauseAndWait());
        QVERIFY2(rig.mediaLines().contains(line), qPrintable(rig.mediaLines().join(u'\n')));
        QCOMPARE(rig.journal.entries().count(QStringLiteral("media key")), presses);
        QVERIFY(rig.mediaLines().last().endsWith(QStringLiteral("keyHeld=false")));
        QVERIFY(!rig.media->isHolding());
    }

    // Another application's player plays beside the key's target. The key's effect is read from
    // the target's player alone, so the pause is held and the key pressed again at the end.
    void aPlayerBesideTheKeyTargetLeavesTheKeyHeld()
    {
        Rig rig;
        rig.setNotRunning({kMusic});
        const QString vlc = QStringLiteral("org.videolan.vlc");
        const QString radio = QStringLiteral("org.example.Radio");
        // Changed inside the press callback and read by the test itself, hence atomic. It is the
        // one source from which both now playing and the output list are derived.
        std::atomic<bool> vlcPlays{true};
        // Publishes the two views together so that they agree: while VLC plays it reports playing
        // and process 30 is listed, otherwise neither. Radio's process 40 stays listed in both
        // cases and would spoil a check that looked at total output.
        const auto show = [&] {
            rig.nowPlaying->setApplication(vlc, vlcPlays ? NowPlayingState::playing : NowPlayingState::notPlaying);
            rig.audio->set(vlcPlays ? std::vector<AudioOutputProcess>{{30, vlc}, {40, radio}}
                                    : std::vector<AudioOutputProcess>{{40, radio}});
        };
        rig.nowPlaying->setApplication(radio, NowPlayingState::playing);
        show();
        // The desktop hands the key to the target's player, which toggles.
        rig.key->onPress = [&] {
            vlcPlays = !vlcPlays;
            show();
        };
        QVERIFY(rig.pauseAndWait());
        QVERIFY2(rig.mediaLines().contains(QStringLiteral("pause: done scripted= browsers= keyHeld=true")),
                 qPrintable(rig.mediaLines().join(u'\n')));
        QVERIFY(!vlcPlays);
        rig.log->clear();
        QVERIFY(rig.resumeAndWait(true));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("resume: media key sent")));
        QVERIFY(vlcPlays);
    }

    void theKeyWaitsBeforeItIsChecked()
    {
        Rig rig(0.8);
        rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}});
        rig.nowPlaying->set({NowPlayingState::playing, NowPlayingState::notPlaying});
        double pressedAt = 0;
        rig.key->onPress = [&] {
            pressedAt = rig.clock.monotonicNow();
            rig.audio->set({});
        };
        QVERIFY(rig.pauseAndWait());
        // The closing line may come only after the delay has passed since the press. Checked
        // sooner, a player that is slow to stop would still look like it was playing.
        QVERIFY(rig.clock.monotonicNow() - pressedAt >= 0.8);
        QVERIFY(rig.mediaLines().last().endsWith(QStringLiteral("keyHeld=true")));
    }

    void aBrowserWithJavaScriptOffIsHintedOncePerRun_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hinted");
        QTest::newRow("chrome") << static_cast<int>(BrowserKind::chrome) << true;
        QTest::newRow("arc") << static_cast<int>(BrowserKind::arc) << false;
    }
    void aBrowserWithJavaScriptOffIsHintedOncePerRun()
    {
        QFETCH(int, kind);
        QFETCH(bool, hinted);
        const auto browserKindValue = static_cast<BrowserKind>(kind);
        Rig rig;
        QList<BrowserJavaScriptHint> hints;
        std::mutex lock;
        // The callback may come from another thread than the test's, so the list is appended under
        // a lock.
        rig.media->onJavaScriptHint = [&](const BrowserJavaScriptHint& hint) {
            std::lock_guard guard(lock);
            hints.append(hint);
        };
        const QString id = browserBundleID(browserKindValue);
        rig.audio->set({{20, id}});
        rig.browser(browserKindValue)
            .setRead(BrowserPauseRead::unreadable(
                QStringLiteral("unreadable Executing JavaScript through AppleScript is turned off.")));
        // Built with the same id and menu path helpers as the browser list, so the row for each
        // kind needs no text of its own.
        const QString line =
            QStringLiteral("pause: %1 left untouched (%2)").arg(id, browserMenuPath(browserKindValue));
        // Nothing gets paused, so no hold blocks the second take. The log is not cleared in
        // between: the line must appear once after the first take and twice after the second,
        // while the hint is given at most once.
        for (int take = 0; take < 2; ++take) {
            QVERIFY(rig.pauseAndWait());
            QCOMPARE(rig.mediaLines().count(line), take + 1);
        }
        QCOMPARE(hints.size(), hinted ? 1 : 0);
        if (hinted) {
            QCOMPARE(hints.first().bundleID, id);
        }
    }

    void aBrowserWithoutConsentIsLeftUntouched()
    {
        Rig rig;
        rig.consent->set(kSafari, AutomationConsentStatus::denied);
        // Safari's sound comes from a WebKit process with another id, and still has to be
        // attributed to Safari for the permission check to be reached.
        rig.audio->set({{20, QStringLiteral("com.apple.WebKit.WebContent")}});
        QVERIFY(rig.pauseAndWait());
        QVERIFY(rig.mediaLines().contains(QStringLiteral("pause: com.apple.Safari browser left untouched (permission denied)")));
        QVERIFY(!rig.journal.entries().contains(QStringLiteral("com.apple.Safari browser pause")));
    }

    // A pause whose lane stopped waiting but which went through later is still resumed.
    void aLatePauseIsResumedWithTheTake()
    {
        Rig rig;
        rig.setNotRunning({kMusic});
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.spotify->pauseGate.close();
        rig.media->pauseIfPlaying();
        // The failed result shows that the lane has stopped waiting while the pause itself is
        // still blocked. Opening the gate after this makes it a late success, which must join the
        // hold or Spotify would stay silent.
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("applescript pause=false")); }));
        rig.spotify->pauseGate.open();
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("held for the resume")); }));
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: done")); }));
        QVERIFY(rig.media->isHolding());
        QVERIFY(rig.resumeAndWait(true));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("resume: com.spotify.client applescript play=true")));
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::playing);
    }

    // A pause that lands after its take has ended (one that held nothing and got no resume, one
    // that was resumed, one that was forgotten) is undone at once: the player does not stay
    // silent until a later take, and the next take pauses it and holds that for its own resume.
    void aLatePauseAfterItsTakeIsUndoneAtOnce_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("held nothing") << QStringLiteral("nothing");
        QTest::newRow("resumed") << QStringLiteral("resumed");
        QTest::newRow("forgotten") << QStringLiteral("forgotten");
    }
    void aLatePauseAfterItsTakeIsUndoneAtOnce()
    {
        QFETCH(QString, ending);
        Rig rig;
        rig.setNotRunning({kMusic});
        rig.spotify->setState(MediaPlaybackState::playing);
        rig.spotify->pauseGate.close();
        rig.media->pauseIfPlaying();
        // The pause is now under way and blocked, so each ending below happens before it can take
        // effect.
        QVERIFY(rig.drive([&] { return rig.spotify->pauseGate.waiting() == 1; }));
        std::shared_ptr<bool> resumed;
        if (ending == QLatin1String("resumed")) {
            resumed = rig.startResume(true);
        } else if (ending == QLatin1String("forgotten")) {
            rig.media->forgetPause();
        }
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("pause: done")); }));
        // The take has to be entirely over, with its resume finished if there was one, before the
        // gate opens. Otherwise the late pause would still belong to the take and be held for its
        // resume.
        if (resumed) {
            QVERIFY(rig.drive([&] { return *resumed; }));
        } else if (ending == QLatin1String("nothing")) {
            // The controller's question at the take's end: nothing to resume.
            QVERIFY(!rig.media->isHolding());
        }
        rig.spotify->pauseGate.open();
        QVERIFY(rig.drive([&] { return rig.log->contains(QStringLiteral("applescript play=true")); }));
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::playing);
        QVERIFY(rig.mediaLines().contains(
            QStringLiteral("pause: com.spotify.client paused after the take ended; resumed at once")));

        // Shows that undoing the late pause left no trace: Spotify is read as playing again,
        // paused, and held for this take alone.
        QVERIFY(rig.pauseAndWait());
        QCOMPARE(rig.spotify->state(), MediaPlaybackState::paused);
        QVERIFY(rig.media->isHolding());
    }

    // The controller may let a new take start while a slow resume still runs; the old resume
    // must not end the new take's hold.
    void aSlowResumeLeavesTheNextTakesHoldAlone()
    {
        Rig rig;
        rig.setNotRunning({kMusic});
        rig.spotify->setState(MediaPlaybackState::playing);
        QVERIFY(rig.pauseAndWait());
        rig.spotify->readGate.close();
        auto resumed = rig.startResume(false);
        // The old resume is now blocked in its read of Spotify's state, before it can play or end
        // its hold.
        QVERIFY(rig.drive([&] { return rig.spotify->readGate.waiting() == 1; }));
        // The new take pauses after the old resume's job (same worker, in order).
        rig.media->pauseIfPlaying();
        rig.spotify->readGate.open();
        QVERIFY(rig.drive([&] { return *resumed; }));
        QVERIFY(rig.drive([&] { return rig.mediaLines().filter(QStringLiteral("pause: done")).size() == 2; }));
        QVERIFY(rig.media->isHolding());
        rig.log->clear();
        // Tells the two holds apart: had the old resume cleared the new one, this call would
        // return at once and log no play.
        QVERIFY(rig.resumeAndWait(false));
        QVERIFY(rig.mediaLines().contains(QStringLiteral("resume: com.spotify.client applescript play=true")));
    }

    void resumeCases_data()
    {
        QTest::addColumn<QString>("afterPause");
        QTest::addColumn<QStringList>("lines");
        // The state is read again before playing. Here it is already playing, so the read is
        // logged and no play command follows.
        QTest::newRow("user played it again")
            << QStringLiteral("playing") << QStringList{QStringLiteral("resume: com.spotify.client playback state=\"playing\"")};
        QTest::newRow("consent withdrawn") << QStringLiteral("denied") << QStringList{};
        QTest::newRow("quit since") << QStringLiteral("quit") << QStringList{};
    }
    void resumeCases()
    {
        QFETCH(QString, afterPause);
        QFETCH(QStringList, lines);
        Rig rig;
        rig.setNotRunning({kMusic});
        rig.spotify->setState(MediaPlaybackState::playing);
        QVERIFY(rig.pauseAndWait());
        if (afterPause == QLatin1String("playing")) {
            rig.spotify->setState(MediaPlaybackState::playing);
        } else if (afterPause == QLatin1String("denied")) {
            rig.consent->set(kSpotify, AutomationConsentStatus::denied);
            // Media control keeps consent answers, so changing the double is not enough. The kept
            // answer has to be forgotten for the resume to ask again and find the denial.
            rig.media->consent().forget(kSpotify);
        } else {
            rig.setNotRunning({kMusic, kSpotify});
        }
        rig.log->clear();
        QVERIFY(rig.resumeAndWait(true));
        QCOMPARE(rig.mediaLines(), lines);
    }

    void theSettleWaitsOnlyBeforeBrowsersAndPlayers_data()
    {
        QTest::addColumn<bool>("settle");
        QTest::addColumn<bool>("player");
        QTest::addColumn<bool>("waits");
        QTest::newRow("settle with a player") << true << true << true;
        QTest::newRow("no settle") << false << true << false;
        // The key comes first in a resume and does not wait for the settle, so a take that held
        // only the key finishes at once even when a settle was asked for.
        QTest::newRow("settle with only the key") << true << false << false;
    }
    void theSettleWaitsOnlyBeforeBrowsersAndPlayers()
    {
        QFETCH(bool, settle);
        QFETCH(bool, player);
        QFETCH(bool, waits);
        Rig rig;
        rig.setNotRunning({kMusic});
        if (player) {
            rig.spotify->setState(MediaPlaybackState::playing);
        } else {
            rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}});
            rig.nowPlaying->set({NowPlayingState::playing, NowPlayingState::notPlaying});
            rig.key->onPress = [&] { rig.audio->set({}); };
        }
        QVERIFY(rig.pauseAndWait());
        QVERIFY(rig.media->isHolding());
        auto done = rig.startResume(settle);
        // Without a settle the resume needs no virtual time at all.
        rig.clock.runUntil([&] { return *done; }, 5.0);
        QCOMPARE(*done, !waits);
        if (waits) {
            // Stops just short of the 0.2 s settle: at 0.19 s the resume must still be waiting.
            // The drive below then moves the clock past the mark.
            rig.clock.advance(0.19);
            rig.clock.runUntil([&] { return *done; }, 0.2);
            QVERIFY(!*done);
            QVERIFY(rig.drive([&] { return *done; }));
        }
    }

    void aResumeProbeThatTimesOutPressesNoKey()
    {
        Rig rig;
        rig.audio->set({{30, QStringLiteral("org.videolan.vlc")}});
        rig.nowPlaying->set({NowPlayingState::playing, NowPlayingState::notPlaying});
        rig.key->onPress = [&] { rig.audio->set({}); };
        QVERIFY(rig.pauseAndWait());
        // Closed after the pause has finished, so only the resume's output probe hangs. Without
        // its answer there is no proof that the paused process is still silent, and the key stays
        // unpressed.
        rig.audio->gate.close();
        rig.log->clear();
        QVERIFY(rig.resumeAndWait(false));
        rig.audio->gate.open();
        QVERIFY(rig.mediaLines().contains(
            QStringLiteral("resume: no media key (now playing=notPlaying or a paused process is outputting again)")));
        // The single press is the one from the pause.
        QCOMPARE(rig.journal.entries().count(QStringLiteral("media key")), 1);
    }

    void twoBrowsersResumeInKindOrder()
    {
        Rig rig;
        // Edge is listed first on purpose, with the higher process id. The expected order has
        // Brave first, so it follows the browser kinds and not the order in which the outputs were
        // reported.
        rig.audio->set({{21, QStringLiteral("com.microsoft.edgemac")}, {20, QStringLiteral("com.brave.Browser")}});
        rig.browser(BrowserKind::edge).setRead(BrowserPauseRead::paused(1));
        rig.browser(BrowserKind::brave).setRead(BrowserPauseRead::paused(3));
        QVERIFY(rig.pauseAndWait());
        rig.log->clear();
        QVERIFY(rig.resumeAndWait(true));
        QCOMPARE(rig.mediaLines(), (QStringList{QStringLiteral("resume: com.brave.Browser browser resume accepted=true"),
                                                QStringLiteral("resume: com.microsoft.edgemac browser resume accepted=true")}));
    }

    void aResumeWithoutAHoldReturnsAtOnce()
    {
        Rig rig;
        auto done = rig.startResume(true);
        // Read directly after the start, with no event loop turn and no clock step in between:
        // without a hold the coroutine must run to its end without suspending, even when a settle
        // is asked for.
        QVERIFY(*done);
        QVERIFY(rig.mediaLines().isEmpty());
    }
};

// Runs the tests with a QCoreApplication, which supplies the event loop without needing a display.
// The moc file is included below because the class with Q_OBJECT is defined in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestSessionMediaControl)
#include "test_session_media_control.moc"
