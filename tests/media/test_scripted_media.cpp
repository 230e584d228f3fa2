// The music players, the browsers and the one queue every call to them goes through, as the
// application wires them, over a pretend desktop: what each answer is read as, which calls
// reach the desktop in which state, how a call that hangs holds up the others, and what a
// take's resume sends after its pause.
#include "CapturingLogSink.h"
#include "MediaDoubles.h"
#include "VirtualClock.h"
#include "media/MediaTargets.h"
#include "media/SessionMediaControl.h"
#include "platform/NamedThread.h"
#include "platform/UserDefaults.h"

#include <QtTest>

#include <algorithm>
#include <thread>

using platform::MediaCallOutcome;
using platform::MediaCommand;

// These types are columns of the tables below, and QTest stores and fetches column values by
// metatype.
Q_DECLARE_METATYPE(MediaCallOutcome)
Q_DECLARE_METATYPE(MediaStateReading)
Q_DECLARE_METATYPE(BrowserPauseRead)
Q_DECLARE_METATYPE(AutomationConsentStatus)
Q_DECLARE_METATYPE(MediaCommand)

char* toString(const MediaStateReading& reading)
{
    // QCOMPARE finds this overload by argument type and prints with it when a comparison fails. It
    // releases the result with delete[], so the string has to come from QTest::toString, which
    // allocates it to match.
    return QTest::toString(QStringLiteral("%1 raw=%2").arg(mediaPlaybackStateName(reading.state),
                                                           reading.raw.value_or(QStringLiteral("(none)"))));
}

// A missing text prints as "(none)", which keeps it apart from a text that is present but empty.
// The browser table below expects the two in different rows.
char* toString(const BrowserPauseRead& read)
{
    return QTest::toString(QStringLiteral("kind=%1 count=%2 text=%3")
                               .arg(static_cast<int>(read.kind))
                               .arg(read.count)
                               .arg(read.text.value_or(QStringLiteral("(none)"))));
}

namespace {

const QString kMusic = QStringLiteral("com.apple.Music");
const QString kSpotify = QStringLiteral("com.spotify.client");
const QString kChrome = QStringLiteral("com.google.Chrome");
const QString kBrave = QStringLiteral("com.brave.Browser");
const QString kEdge = QStringLiteral("com.microsoft.edgemac");
const QString kSafari = QStringLiteral("com.apple.Safari");
// Used as the text of a call that went through, not as a call's error. It is no number, so the
// browser's read is unreadable with this text, and the hint is found in it.
const QString kJavaScriptOff =
    QStringLiteral("unreadable Executing JavaScript through AppleScript is turned off. (12)");
// The hung-call test waits this limit out twice in real time, so a larger value makes the test
// longer. The call there that is meant to succeed gets 5.0 instead.
constexpr double kLaneLimit = 0.1;
// Given to media control as its own process id. The two-take test lists Safari under it and
// expects no call to Safari.
constexpr qint32 kOwnPID = 4242;

// The words form the second half of the entries that calls() returns, so the expected lists in the
// tests depend on them. The switch has no default branch, which lets the compiler warn when a
// command is added but not named here.
QString commandName(MediaCommand command)
{
    switch (command) {
    case MediaCommand::state:
        return QStringLiteral("state");
    case MediaCommand::pause:
        return QStringLiteral("pause");
    case MediaCommand::play:
        return QStringLiteral("play");
    case MediaCommand::browserPause:
        return QStringLiteral("browserPause");
    case MediaCommand::browserResume:
        return QStringLiteral("browserResume");
    }
    return {};
}

// A call that went through, with its text and no error.
MediaCallOutcome answered(const QString& text)
{
    return {true, text, std::nullopt};
}

// A call that failed. It may still carry a text, which the tables use to check that such a text is
// not taken for a state, a count or a done pause.
MediaCallOutcome failed(std::optional<QString> error, std::optional<QString> text = std::nullopt)
{
    return {false, std::move(text), std::move(error)};
}

// The desktop the players and browsers are reached on. A call is answered with the answer set
// for its target and command; otherwise a player with a state answers as a player of the
// session bus does (pause only when it plays, play only when it is paused).
class PretendDesktop final : public platform::MediaPlayerCalls {
public:
    struct Call {
        QString entry;   // "<bundle id> <command>"
        QString thread;  // the name of the thread the call ran on
    };

    // An application counts as running unless a test named it in setQuit, so a test sets up only
    // the exceptions. This check is not entered in the call list, which therefore shows just what
    // went through run().
    bool isApplicationRunning(const QString& bundleID) override
    {
        std::lock_guard guard(lock_);
        return !quit_.contains(bundleID);
    }

    MediaCallOutcome run(const QString& bundleID, MediaCommand command) override
    {
        // Whether the call is held is settled when it arrives. Emptying the held set later does
        // not free a call that already waits; only opening the gate does.
        bool held = false;
        {
            std::lock_guard guard(lock_);
            held = held_.contains(bundleID);
            // Recorded before the gate, so a call that hangs already shows in calls(). That lets a
            // test tell a call stuck at the desktop from one still waiting in the queue.
            calls_.push_back({bundleID + u' ' + commandName(command), platform::NamedThread::currentName()});
            // Counts this call in before the lock is dropped. Two calls that overlap would raise
            // the peak to 2, which the queue test rules out.
            maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        }
        // The wait happens without lock_. Otherwise a hung call would block the test's own
        // calls(), hold() and setQuit() until the gate opens.
        if (held) {
            gate.pass();
        }
        // Gives a call that runs beside this one the chance to show itself.
        for (int i = 0; i < 20; ++i) {
            std::this_thread::yield();
        }
        // Answers and states are looked up only now, after the gate, so what a test sets while the
        // call hangs still counts for it.
        std::lock_guard guard(lock_);
        --inFlight_;
        // A set answer wins over the player's state and does not change that state. After a canned
        // "paused", state() still returns what setState gave.
        const auto canned = answers_.find({bundleID, command});
        if (canned != answers_.end()) {
            return canned->second;
        }
        // With neither an answer nor a state the target answers as if it had quit, even though
        // isApplicationRunning may just have said that it runs.
        const auto player = states_.find(bundleID);
        if (player == states_.end()) {
            return answered(QStringLiteral("not-running"));
        }
        QString& state = player->second;
        switch (command) {
        case MediaCommand::state:
            return answered(state);
        case MediaCommand::pause:
        case MediaCommand::play: {
            const bool pausing = command == MediaCommand::pause;
            // A pause at "playing" moves the state to "paused" and answers "paused". A pause at
            // "paused" or "stopped" answers "skipped" and changes nothing, and play works the same
            // way from "paused".
            if (state != (pausing ? QLatin1String("playing") : QLatin1String("paused"))) {
                return answered(QStringLiteral("skipped"));
            }
            state = pausing ? QStringLiteral("paused") : QStringLiteral("playing");
            return answered(pausing ? QStringLiteral("paused") : QStringLiteral("played"));
        }
        case MediaCommand::browserPause:
        case MediaCommand::browserResume:
            break;
        }
        // Reached by a browser command sent to a target that has a state but no set answer for it.
        // The failure makes the mix-up show in the test.
        return failed(QStringLiteral("not a browser"));
    }

    // Brings the desktop back to no answers, no states and nothing held. The gate is opened first
    // and outside lock_, because a call let through needs that lock next.
    void reset()
    {
        gate.open();
        std::lock_guard guard(lock_);
        calls_.clear();
        answers_.clear();
        states_.clear();
        quit_.clear();
        held_.clear();
        inFlight_ = 0;
        maxInFlight_ = 0;
    }
    // Replaces an earlier answer for the same target and command and stays until reset. Other
    // commands to that target still fall through to its state.
    void answer(const QString& bundleID, MediaCommand command, const MediaCallOutcome& outcome)
    {
        std::lock_guard guard(lock_);
        answers_[{bundleID, command}] = outcome;
    }
    void setState(const QString& bundleID, const QString& state)
    {
        std::lock_guard guard(lock_);
        states_[bundleID] = state;
    }
    QString state(const QString& bundleID) const
    {
        std::lock_guard guard(lock_);
        const auto found = states_.find(bundleID);
        return found == states_.end() ? QString() : found->second;
    }
    // Replaces the whole set instead of adding to it. It affects only the running check; run()
    // keeps answering for these ids as before.
    void setQuit(const QSet<QString>& ids)
    {
        std::lock_guard guard(lock_);
        quit_ = ids;
    }
    // The calls to these targets wait at the gate while it is closed.
    void hold(const QSet<QString>& ids)
    {
        std::lock_guard guard(lock_);
        held_ = ids;
    }
    // The entries in order of arrival, copied under the lock, so the caller can compare them while
    // the queue goes on.
    QStringList calls() const
    {
        std::lock_guard guard(lock_);
        QStringList out;
        for (const Call& call : calls_) {
            out.append(call.entry);
        }
        return out;
    }
    // The thread names without repeats, so a single element means that the recorded calls ran
    // under one name.
    QSet<QString> threads() const
    {
        std::lock_guard guard(lock_);
        QSet<QString> out;
        for (const Call& call : calls_) {
            out.insert(call.thread);
        }
        return out;
    }
    int maxInFlight() const
    {
        std::lock_guard guard(lock_);
        return maxInFlight_;
    }

    // Tests close and open it directly. It stops only calls to the ids named in hold().
    MediaGate gate;

private:
    // Guards the members below it, which the test thread sets and reads while calls run on the
    // queue's thread. It is mutable so that the const readers can lock it too.
    mutable std::mutex lock_;
    std::vector<Call> calls_;
    std::map<std::pair<QString, MediaCommand>, MediaCallOutcome> answers_;
    std::map<QString, QString> states_;
    QSet<QString> quit_;
    QSet<QString> held_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

// The queue is made once per process with the desktop it is first given, so every test uses
// this one desktop.
PretendDesktop& desktop()
{
    // Created with new and not deleted, so the desktop still exists for the queue's thread while
    // static objects are destroyed at exit.
    static PretendDesktop* shared = new PretendDesktop;
    return *shared;
}

// Lets held calls go however the test ends, so that no call stays hung on the shared queue.
struct OpenGateOnExit {
    // A failed QCOMPARE or QVERIFY returns from the test at once and skips the line that opens the
    // gate. A destructor runs on that path as well.
    ~OpenGateOnExit() { desktop().gate.open(); }
};

// The players and browsers exactly as media control gets them.
struct Targets {
    // The members are built in this order and each needs the one before: the consent double writes
    // to this journal, and the targets ask that consent.
    MediaJournal journal;
    std::shared_ptr<FakeConsent> consent = std::make_shared<FakeConsent>(journal);
    MediaTargets all = scriptedMediaTargets(desktop(), consent);

    // Looks the player up by id and hands it out as the interface that can read, pause and play.
    // An unknown id ends the whole test program, since there is no reference to return.
    MediaPlaybackReading& player(const QString& id)
    {
        for (const auto& player : all.players) {
            if (player->id() == id) {
                return dynamic_cast<MediaPlaybackReading&>(*player);
            }
        }
        qFatal("no player %s", qPrintable(id));
    }
    // Works like player(), but without a cast: the browsers are already listed by the interface
    // the tests use.
    BrowserMediaControlling& browser(const QString& id)
    {
        for (const auto& browser : all.browsers) {
            if (browser->id() == id) {
                return *browser;
            }
        }
        qFatal("no browser %s", qPrintable(id));
    }
    // Whether every consent question was a silent one (no prompt while media is paused).
    bool askedOnlySilently() const
    {
        // A consent question that may prompt is journalled with " ask" at its end. An empty
        // journal passes too, which is what rows with a target that is not running rely on.
        const QStringList entries = journal.entries();
        return std::none_of(entries.begin(), entries.end(),
                            [](const QString& entry) { return entry.endsWith(QLatin1String(" ask")); });
    }
};

// Media control as the application makes it, over the pretend desktop, on virtual time.
struct Session {
    ScopedLogCapture log;
    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    MediaJournal journal;
    std::shared_ptr<FakeConsent> consent = std::make_shared<FakeConsent>(journal);
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    // Declared after the parts it is built from, since members are initialised in order. The media
    // key and now-playing doubles are not kept, because no test here steers them.
    std::unique_ptr<SessionMediaControl> media =
        makeSessionMediaControl(defaults, clock, desktop(), consent, audio, std::make_shared<FakeMediaKey>(journal),
                                std::make_shared<FakeNowPlaying>(), kOwnPID);
    std::mutex hintsLock;
    QList<BrowserJavaScriptHint> hints;

    Session()
    {
        // Hints are only collected here. hintsLock covers this append and the read at the end of
        // the two-take test.
        media->onJavaScriptHint = [this](const BrowserJavaScriptHint& hint) {
            std::lock_guard guard(hintsLock);
            hints.append(hint);
        };
    }
    // Drives the virtual clock until at least the given number of log lines contain the fragment.
    // The log grows for the whole session, so waiting for a second "pause: done" needs times = 2;
    // with 1 the first take's line would satisfy it at once.
    bool logged(const QString& fragment, qsizetype times = 1)
    {
        return clock.runUntil([&] { return log->lines().filter(fragment).size() >= times; });
    }
    // Turns the end of the resume coroutine into a flag that runUntil can poll. Both parameters
    // are references, so media and done have to outlive the coroutine.
    static QCoro::Task<> resumeInto(SessionMediaControl& media, bool& done)
    {
        auto resuming = media.resumeIfWePaused(false);
        co_await resuming;
        done = true;
    }
    bool resume()
    {
        bool done = false;
        // A QCoro task starts when it is called, so the resume runs up to its first suspension
        // here, and the returned task need not be kept. The clock loop below carries it to its
        // end.
        resumeInto(*media, done);
        return clock.runUntil([&] { return done; });
    }
};

// Sets the running check, the consent and the desktop's one answer for a table row.
void prepare(Targets& targets, const QString& id, bool running, AutomationConsentStatus consent, MediaCommand command,
             const MediaCallOutcome& answer)
{
    // Nothing is set for a running target, as running is what the desktop reports after a reset.
    if (!running) {
        desktop().setQuit({id});
    }
    targets.consent->set(id, consent);
    // The answer is set even for rows that expect no call. If a call slipped through without
    // consent, its answer would turn up in the result as well as in the call list.
    desktop().answer(id, command, answer);
}

}  // namespace

class TestScriptedMedia : public QObject {
    Q_OBJECT

private slots:
    // The desktop outlives the single tests. Qt Test runs init and cleanup around each table row
    // too, so no row sees the calls, answers or quit applications of another.
    void init() { desktop().reset(); }
    void cleanup() { desktop().reset(); }

    void theTargetsAreTheTwoPlayersThenTheBrowsersInKindOrder()
    {
        Targets targets;
        QStringList players;
        for (const auto& player : targets.all.players) {
            // The name is a member of ScriptedMediaPlayer and not of the listed interface, hence
            // the cast, which throws if a target is of another type.
            players.append(player->id() + u'/' + dynamic_cast<ScriptedMediaPlayer&>(*player).applicationName());
        }
        QCOMPARE(players, (QStringList{kMusic + QStringLiteral("/Music"), kSpotify + QStringLiteral("/Spotify")}));
        QStringList browsers;
        for (const auto& browser : targets.all.browsers) {
            browsers.append(browser->id());
        }
        // The two-take test relies on this order: it expects Brave to be paused before Chrome and
        // Chrome before Edge.
        QCOMPARE(browsers, (QStringList{kBrave, kChrome, QStringLiteral("company.thebrowser.Browser"), kSafari, kEdge}));
    }

    // The expected reading pairs the state with a raw text: the trimmed answer, or the reason why
    // there is none. The called column says whether the desktop may be reached at all.
    void aPlayersReading_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<AutomationConsentStatus>("consent");
        QTest::addColumn<MediaCallOutcome>("answer");
        QTest::addColumn<MediaStateReading>("reading");
        QTest::addColumn<bool>("called");
        const auto authorized = AutomationConsentStatus::authorized;
        // Puts state and raw text together into one MediaStateReading, so a row can list them as
        // plain arguments.
        const auto row = [](const char* name, bool running, AutomationConsentStatus consent,
                            const MediaCallOutcome& answer, MediaPlaybackState state, std::optional<QString> raw,
                            bool called) {
            QTest::newRow(name) << running << consent << answer << MediaStateReading{state, std::move(raw)} << called;
        };
        const MediaCallOutcome playing = answered(QStringLiteral("playing"));
        // The set answer is "playing", so a reading of notRunning shows that the running check
        // alone decided.
        row("not running: nothing is asked", false, authorized, playing, MediaPlaybackState::notRunning,
            QStringLiteral("not-running"), false);
        // Without consent the state is unknown, not stopped, and the raw text is "consent-"
        // followed by the status.
        row("consent denied", true, AutomationConsentStatus::denied, playing, MediaPlaybackState::unknown,
            QStringLiteral("consent-denied"), false);
        row("consent not determined", true, AutomationConsentStatus::notDetermined, playing,
            MediaPlaybackState::unknown, QStringLiteral("consent-notDetermined"), false);
        // This status comes from the consent question although the running check had just passed.
        // The reading is unknown, unlike the row where the running check itself fails.
        row("consent says not running", true, AutomationConsentStatus::notRunning, playing, MediaPlaybackState::unknown,
            QStringLiteral("consent-notRunning"), false);
        // A consent question that timed out is no refusal, so the player is read all the same.
        row("consent timed out: read anyway", true, AutomationConsentStatus::timedOut, playing,
            MediaPlaybackState::playing, QStringLiteral("playing"), true);
        row("playing", true, authorized, playing, MediaPlaybackState::playing, QStringLiteral("playing"), true);
        row("paused with a line feed", true, authorized, answered(QStringLiteral("paused\n")),
            MediaPlaybackState::paused, QStringLiteral("paused"), true);
        row("stopped with spaces", true, authorized, answered(QStringLiteral("  stopped ")),
            MediaPlaybackState::stopped, QStringLiteral("stopped"), true);
        row("fast-forwarding answers unknown", true, authorized, answered(QStringLiteral("unknown")),
            MediaPlaybackState::unknown, QStringLiteral("unknown"), true);
        // The application was there for the check and gone for the call. The result equals that of
        // the first row, but here one call was made.
        row("quit after the check", true, authorized, answered(QStringLiteral("not-running")),
            MediaPlaybackState::notRunning, QStringLiteral("not-running"), true);
        // The call went through but brought nothing to read. The raw text stays absent, and no
        // reason is put in its place.
        row("answer without a text", true, authorized, MediaCallOutcome{true, std::nullopt, std::nullopt},
            MediaPlaybackState::unknown, std::nullopt, true);
        row("no reply within the call limit", true, authorized,
            failed(QStringLiteral("Did not receive a reply. The reply timeout expired.")), MediaPlaybackState::unknown,
            QStringLiteral("Did not receive a reply. The reply timeout expired."), true);
        // With no error text to pass on, the raw text falls back to "script-failed".
        row("failed without a reason", true, authorized, failed(std::nullopt), MediaPlaybackState::unknown,
            QStringLiteral("script-failed"), true);
        // Only a call that went through can report a state; the text "playing" of a failed one
        // must not be taken for it.
        row("a failed call's text is not its state", true, authorized,
            failed(std::nullopt, QStringLiteral("playing")), MediaPlaybackState::unknown,
            QStringLiteral("script-failed"), true);
    }
    void aPlayersReading()
    {
        QFETCH(bool, running);
        QFETCH(AutomationConsentStatus, consent);
        QFETCH(MediaCallOutcome, answer);
        QFETCH(MediaStateReading, reading);
        QFETCH(bool, called);
        Targets targets;
        prepare(targets, kSpotify, running, consent, MediaCommand::state, answer);
        QCOMPARE(targets.player(kSpotify).readState(), reading);
        // The whole list is compared, so a repeated or additional call fails the row just as a
        // missing one does.
        QCOMPARE(desktop().calls(), called ? QStringList{kSpotify + QStringLiteral(" state")} : QStringList());
        // Consent is asked exactly once for a running player and not at all for one that is not
        // running, so the running check has to come first.
        QCOMPARE(targets.journal.entries().size(), running ? 1 : 0);
        QVERIFY(targets.askedOnlySilently());
    }

    // The done column is true only when the call went through and its trimmed answer is the word
    // of the command sent: "paused" for pause, "played" for play.
    void aPlayerIsPausedOrPlayedOnlyInItsState_data()
    {
        QTest::addColumn<MediaCommand>("command");
        QTest::addColumn<bool>("running");
        QTest::addColumn<AutomationConsentStatus>("consent");
        QTest::addColumn<MediaCallOutcome>("answer");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("called");
        const auto authorized = AutomationConsentStatus::authorized;
        const auto pause = MediaCommand::pause;
        const auto play = MediaCommand::play;
        const MediaCallOutcome paused = answered(QStringLiteral("paused"));
        const MediaCallOutcome played = answered(QStringLiteral("played"));
        const MediaCallOutcome skipped = answered(QStringLiteral("skipped"));
        QTest::newRow("pause: paused") << pause << true << authorized << paused << true << true;
        QTest::newRow("pause: paused with a line feed")
            << pause << true << authorized << answered(QStringLiteral("paused\n")) << true << true;
        // "skipped" means that the player had left the expected state by the time of the call. The
        // pause is then not ours, so it must not be reported as done.
        QTest::newRow("pause: no longer playing") << pause << true << authorized << skipped << false << true;
        // A successful call is not enough. "played" in answer to a pause does not count, and the
        // play rows check the reverse.
        QTest::newRow("pause: the play word") << pause << true << authorized << played << false << true;
        QTest::newRow("pause: quit after the check")
            << pause << true << authorized << answered(QStringLiteral("not-running")) << false << true;
        QTest::newRow("pause: answer without a text")
            << pause << true << authorized << MediaCallOutcome{true, std::nullopt, std::nullopt} << false << true;
        // The failure decides, even though the text holds exactly the word that would count as
        // done.
        QTest::newRow("pause: failed, even with the word")
            << pause << true << authorized << failed(QStringLiteral("No reply"), QStringLiteral("paused")) << false
            << true;
        QTest::newRow("pause: consent timed out") << pause << true << AutomationConsentStatus::timedOut << paused
                                                  << true << true;
        // The answer is set to "paused", so a call sent despite the refusal would come back as
        // done and fail the row.
        QTest::newRow("pause: consent denied") << pause << true << AutomationConsentStatus::denied << paused << false
                                               << false;
        QTest::newRow("pause: not running") << pause << false << authorized << paused << false << false;
        QTest::newRow("play: played") << play << true << authorized << played << true << true;
        QTest::newRow("play: played with spaces")
            << play << true << authorized << answered(QStringLiteral(" played ")) << true << true;
        QTest::newRow("play: no longer paused") << play << true << authorized << skipped << false << true;
        QTest::newRow("play: the pause word") << play << true << authorized << paused << false << true;
        QTest::newRow("play: failed") << play << true << authorized << failed(QStringLiteral("No reply")) << false
                                      << true;
        QTest::newRow("play: consent not determined")
            << play << true << AutomationConsentStatus::notDetermined << played << false << false;
        QTest::newRow("play: not running") << play << false << authorized << played << false << false;
    }
    void aPlayerIsPausedOrPlayedOnlyInItsState()
    {
        QFETCH(MediaCommand, command);
        QFETCH(bool, running);
        QFETCH(AutomationConsentStatus, consent);
        QFETCH(MediaCallOutcome, answer);
        QFETCH(bool, done);
        QFETCH(bool, called);
        Targets targets;
        prepare(targets, kMusic, running, consent, command, answer);
        MediaPlaybackReading& music = targets.player(kMusic);
        // One slot serves both commands; the column picks the method, and the call list below
        // confirms that the matching command was sent.
        QCOMPARE(command == MediaCommand::pause ? music.pause() : music.play(), done);
        QCOMPARE(desktop().calls(), called ? QStringList{kMusic + u' ' + commandName(command)} : QStringList());
        QVERIFY(targets.askedOnlySilently());
    }

    // Eight threads send 25 calls each, 200 in all, to one queue. Each caller has its own target
    // whose answer is the target's id, so an answer handed to the wrong caller shows as a
    // mismatch.
    void callsFromManyLanesRunOnTheMediaScriptsQueueOneAtATime()
    {
        constexpr int kCallers = 8;
        constexpr int kCallsEach = 25;
        for (int i = 0; i < kCallers; ++i) {
            const QString id = QStringLiteral("org.example.player%1").arg(i);
            desktop().answer(id, MediaCommand::state, answered(id));
        }
        MediaScriptExecutor& queue = MediaScriptExecutor::shared(desktop());
        // Mismatches are counted and compared after the threads have ended. A QCOMPARE inside a
        // caller would return from the lambda only, not from the test.
        std::atomic<int> mixedUp{0};
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&queue, &mixedUp, i] {
                const QString id = QStringLiteral("org.example.player%1").arg(i);
                for (int n = 0; n < kCallsEach; ++n) {
                    if (queue.execute(id, MediaCommand::state).text != id) {
                        ++mixedUp;
                    }
                }
            });
        }
        // The threads are joined before the first QCOMPARE. A failed one returns from the test,
        // and destroying a std::thread that is still joinable terminates the program.
        for (std::thread& caller : callers) {
            caller.join();
        }
        QCOMPARE(mixedUp.load(), 0);
        QCOMPARE(desktop().calls().size(), kCallers * kCallsEach);
        // run() yields twenty times while it counts as in flight, which gives an overlapping call
        // the chance to raise this peak above 1.
        QCOMPARE(desktop().maxInFlight(), 1);
        // One name for all 200 calls shows that they ran on the queue's thread and not on the
        // callers' own.
        QCOMPARE(desktop().threads(), QSet<QString>{QStringLiteral("com.orvendale.kib.media-scripts")});
    }

    // A call that hangs keeps the queue; the next target's call waits behind it, its lane gives
    // up in turn, and both reach the desktop in order once the first one ends.
    void aHungCallHoldsUpTheOthersUntilItEnds()
    {
        OpenGateOnExit opener;
        Targets targets;
        desktop().setState(kSpotify, QStringLiteral("playing"));
        desktop().setState(kMusic, QStringLiteral("paused"));
        // Only Spotify is held. Music's call would pass the gate, so when it fails to reach the
        // desktop, the queue is what keeps it back.
        desktop().hold({kSpotify});
        desktop().gate.close();
        LaneWall wall;
        // Each target has a lane with its own limit. What the two share is the queue behind them.
        const auto spotifyLane = makeTargetLane(QStringLiteral("script."), kSpotify, wall.now());
        const auto musicLane = makeTargetLane(QStringLiteral("script."), kMusic, wall.now());
        MediaPlaybackReading& spotify = targets.player(kSpotify);
        MediaPlaybackReading& music = targets.player(kMusic);

        // The lane stops waiting, but the pause it started stays at the gate and keeps the queue.
        QCOMPARE(spotifyLane->run(kLaneLimit, [&spotify] { return spotify.pause(); }).outcome, LaneOutcome::timedOut);
        // The lane's limit can run out before the call has got to the gate. Waiting for it here
        // makes sure that the queue is occupied before Music's read is sent.
        QVERIFY(waitReal([] { return desktop().gate.waiting() == 1; }));
        QCOMPARE(musicLane->run(kLaneLimit, [&music] { return music.readState(); }).outcome, LaneOutcome::timedOut);
        // Music's read is missing from the list: it waits in the queue and has not reached the
        // desktop.
        QCOMPARE(desktop().calls(), QStringList{kSpotify + QStringLiteral(" pause")});

        desktop().gate.open();
        // A lane stays busy until the work it gave up on returns, so two idle lanes mean that both
        // calls have ended and the list is complete.
        QVERIFY(waitReal([&] { return !spotifyLane->snapshot().busy && !musicLane->snapshot().busy; }));
        // Music's read still runs after its lane gave up, and it runs second, in the order the
        // calls were queued.
        QCOMPARE(desktop().calls(), (QStringList{kSpotify + QStringLiteral(" pause"), kMusic + QStringLiteral(" state")}));
        // The pause the lane gave up on went through all the same.
        QCOMPARE(desktop().state(kSpotify), QStringLiteral("paused"));
        // The same lane takes new work after its timeout, and the queue answers again.
        const LaneResult<MediaStateReading> again = musicLane->run(5.0, [&music] { return music.readState(); });
        QVERIFY(again.hasValue());
        QCOMPARE(*again.value, (MediaStateReading{MediaPlaybackState::paused, QStringLiteral("paused")}));
    }

    // Here, too, the target is asked only when it runs and consent is not withheld. A read that
    // fails for another reason than a quit browser carries that reason as its text.
    void aBrowsersPauseRead_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<AutomationConsentStatus>("consent");
        QTest::addColumn<MediaCallOutcome>("answer");
        QTest::addColumn<BrowserPauseRead>("read");
        QTest::addColumn<bool>("called");
        const auto authorized = AutomationConsentStatus::authorized;
        const MediaCallOutcome two = answered(QStringLiteral("2"));
        QTest::newRow("not running: nothing is asked")
            << false << authorized << two << BrowserPauseRead::notRunning() << false;
        QTest::newRow("consent not determined")
            << true << AutomationConsentStatus::notDetermined << two
            << BrowserPauseRead::unreadable(QStringLiteral("consent-notDetermined")) << false;
        QTest::newRow("consent denied") << true << AutomationConsentStatus::denied << two
                                        << BrowserPauseRead::unreadable(QStringLiteral("consent-denied")) << false;
        // As with the players, a consent question without an answer in time does not keep the
        // pause from being sent.
        QTest::newRow("consent timed out: paused anyway")
            << true << AutomationConsentStatus::timedOut << two << BrowserPauseRead::paused(2) << true;
        QTest::newRow("three with spaces and a line feed")
            << true << authorized << answered(QStringLiteral("  3 \n")) << BrowserPauseRead::paused(3) << true;
        QTest::newRow("nothing played") << true << authorized << answered(QStringLiteral("0")) << BrowserPauseRead::idle()
                                        << true;
        QTest::newRow("quit after the check")
            << true << authorized << answered(QStringLiteral("not-running")) << BrowserPauseRead::notRunning() << true;
        // The call itself went through, but its text is no number. The text is kept whole, as the
        // JavaScript hint is recognised from it.
        QTest::newRow("no player answered") << true << authorized << answered(kJavaScriptOff)
                                            << BrowserPauseRead::unreadable(kJavaScriptOff) << true;
        // An answer without a text becomes an empty text, while the failure without texts in the
        // last row keeps the text absent.
        QTest::newRow("answer without a text") << true << authorized << MediaCallOutcome{true, std::nullopt, std::nullopt}
                                               << BrowserPauseRead::unreadable(QString()) << true;
        // The error comes before the text. The "2" must not be taken for two paused videos,
        // because the call failed.
        QTest::newRow("failed with a reason")
            << true << authorized << failed(QStringLiteral("No reply"), QStringLiteral("2"))
            << BrowserPauseRead::unreadable(QStringLiteral("No reply")) << true;
        // Without an error the text is used as the reason, but the read stays unreadable and does
        // not become paused(2).
        QTest::newRow("failed with a text only") << true << authorized << failed(std::nullopt, QStringLiteral("2"))
                                                 << BrowserPauseRead::unreadable(QStringLiteral("2")) << true;
        QTest::newRow("failed without texts") << true << authorized << failed(std::nullopt)
                                              << BrowserPauseRead::unreadable(std::nullopt) << true;
    }
    void aBrowsersPauseRead()
    {
        QFETCH(bool, running);
        QFETCH(AutomationConsentStatus, consent);
        QFETCH(MediaCallOutcome, answer);
        QFETCH(BrowserPauseRead, read);
        QFETCH(bool, called);
        Targets targets;
        prepare(targets, kChrome, running, consent, MediaCommand::browserPause, answer);
        QCOMPARE(targets.browser(kChrome).pause(), read);
        QCOMPARE(desktop().calls(), called ? QStringList{kChrome + QStringLiteral(" browserPause")} : QStringList());
        QVERIFY(targets.askedOnlySilently());
    }

    // Accepted tells only whether the resume went through, not whether anything played.
    void aBrowsersResume_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<AutomationConsentStatus>("consent");
        QTest::addColumn<MediaCallOutcome>("answer");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("called");
        const auto authorized = AutomationConsentStatus::authorized;
        const MediaCallOutcome one = answered(QStringLiteral("1"));
        QTest::newRow("played one") << true << authorized << one << true << true;
        QTest::newRow("the count is not used") << true << authorized << answered(QStringLiteral("0")) << true << true;
        // For a player's play this answer would mean not done. A browser's resume does not look at
        // the text, so it is accepted.
        QTest::newRow("quit after the check")
            << true << authorized << answered(QStringLiteral("not-running")) << true << true;
        QTest::newRow("failed") << true << authorized << failed(QStringLiteral("No reply")) << false << true;
        QTest::newRow("consent timed out") << true << AutomationConsentStatus::timedOut << one << true << true;
        QTest::newRow("consent denied") << true << AutomationConsentStatus::denied << one << false << false;
        QTest::newRow("not running") << false << authorized << one << false << false;
    }
    void aBrowsersResume()
    {
        QFETCH(bool, running);
        QFETCH(AutomationConsentStatus, consent);
        QFETCH(MediaCallOutcome, answer);
        QFETCH(bool, accepted);
        QFETCH(bool, called);
        Targets targets;
        prepare(targets, kSafari, running, consent, MediaCommand::browserResume, answer);
        QCOMPARE(targets.browser(kSafari).resume(), accepted);
        QCOMPARE(desktop().calls(), called ? QStringList{kSafari + QStringLiteral(" browserResume")} : QStringList());
        QVERIFY(targets.askedOnlySilently());
    }

    // An empty hint column means that no hint is given. In each row the pause must end unreadable,
    // since the hint is looked for in the text of such a read.
    void theHintComesFromTheBrowsersOwnAnswer_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<AutomationConsentStatus>("consent");
        QTest::addColumn<MediaCallOutcome>("answer");
        QTest::addColumn<QString>("hint");
        const auto authorized = AutomationConsentStatus::authorized;
        QTest::newRow("chrome's answer") << kChrome << authorized << answered(kJavaScriptOff)
                                         << QStringLiteral("Chrome kept playing. Turn on View → Developer → Allow "
                                                           "JavaScript from Apple Events to pause it.");
        // Here the phrase arrives as the error of a failed call and not as an answer. Both end up
        // in the text of the read, so both lead to a hint.
        QTest::newRow("safari's failure")
            << kSafari << authorized
            << failed(QStringLiteral("You must enable 'Allow JavaScript from Apple Events' in the Developer section"))
            << QStringLiteral("Safari kept playing. Turn on Settings → Advanced → Allow JavaScript from Apple Events "
                              "to pause it.");
        QTest::newRow("arc never") << QStringLiteral("company.thebrowser.Browser") << authorized
                                   << answered(kJavaScriptOff) << QString();
        // The answer that would bring the hint is set but not fetched. The read carries
        // "consent-denied" instead, which holds neither phrase.
        QTest::newRow("no consent, no script, no hint")
            << kEdge << AutomationConsentStatus::denied << answered(kJavaScriptOff) << QString();
        QTest::newRow("another failure") << kBrave << authorized << failed(QStringLiteral("No reply")) << QString();
    }
    void theHintComesFromTheBrowsersOwnAnswer()
    {
        QFETCH(QString, browser);
        QFETCH(AutomationConsentStatus, consent);
        QFETCH(MediaCallOutcome, answer);
        QFETCH(QString, hint);
        Targets targets;
        prepare(targets, browser, true, consent, MediaCommand::browserPause, answer);
        // The cast is needed for kind(), which chooses the wording of the hint and rules it out
        // for Arc.
        auto& scripted = dynamic_cast<ScriptedBrowserMedia&>(targets.browser(browser));
        const BrowserPauseRead read = scripted.pause();
        QCOMPARE(read.kind, BrowserPauseRead::Kind::unreadable);
        const auto given = javaScriptHint(scripted.kind(), read.text);
        QCOMPARE(given ? given->message : QString(), hint);
        if (given) {
            QCOMPARE(given->bundleID, browser);
        }
    }

    // Two takes through media control as the application makes it: each resume sends play only
    // to the player its pause paused and the resume only to the browser that reported paused
    // media; a browser that played nothing or could not be read is left alone, and the
    // JavaScript hint is given on the first take only.
    void aTakesResumeSendsOnlyWhatItsPauseDid()
    {
        Session session;
        // Chrome is found through its helper process. Safari outputs under this application's own
        // pid, so no call to it is expected. The list puts Chrome before Brave, while the calls
        // below follow the kind order.
        session.audio->set({{31, QStringLiteral("com.google.Chrome.helper")}, {32, kBrave}, {33, kEdge}, {kOwnPID, kSafari}});
        for (int take = 1; take <= 2; ++take) {
            // Clears the calls of the previous take, so the positions below count from zero again.
            // The session lives on, and with it the log and the memory of hints given.
            desktop().reset();
            // Music was paused by the user; Spotify plays; Chrome plays two videos, Brave
            // nothing, and Edge has JavaScript from Apple Events off.
            desktop().setState(kMusic, QStringLiteral("paused"));
            desktop().setState(kSpotify, QStringLiteral("playing"));
            desktop().answer(kChrome, MediaCommand::browserPause, answered(QStringLiteral("2")));
            desktop().answer(kChrome, MediaCommand::browserResume, answered(QStringLiteral("2")));
            desktop().answer(kBrave, MediaCommand::browserPause, answered(QStringLiteral("0")));
            desktop().answer(kEdge, MediaCommand::browserPause, answered(kJavaScriptOff));
            session.media->pauseIfPlaying();
            // pauseIfPlaying only starts the pause; this line marks its end. The log still holds
            // the first take's line, so the second take waits for two.
            QVERIFY(session.logged(QStringLiteral("pause: done"), take));
            // Each player is read first, and only Spotify, which plays, is then paused. All three
            // browsers are sent the pause directly, since its answer tells whether anything
            // played.
            QCOMPARE(desktop().calls(),
                     (QStringList{kMusic + QStringLiteral(" state"), kSpotify + QStringLiteral(" state"),
                                  kSpotify + QStringLiteral(" pause"), kBrave + QStringLiteral(" browserPause"),
                                  kChrome + QStringLiteral(" browserPause"), kEdge + QStringLiteral(" browserPause")}));
            QVERIFY(session.media->isHolding());
            QVERIFY(session.resume());
            // The first six entries belong to the pause. The resume goes to Chrome, then reads
            // Spotify again before sending play. Brave reported 0 and Edge could not be read, so
            // neither gets a call, and Music is not even read.
            QCOMPARE(desktop().calls().mid(6),
                     (QStringList{kChrome + QStringLiteral(" browserResume"), kSpotify + QStringLiteral(" state"),
                                  kSpotify + QStringLiteral(" play")}));
            QCOMPARE(desktop().state(kSpotify), QStringLiteral("playing"));
            // Music was paused before the take began, so the resume must leave it that way.
            QCOMPARE(desktop().state(kMusic), QStringLiteral("paused"));
        }
        std::lock_guard guard(session.hintsLock);
        // Edge gave the same answer in both takes, but the session gives a hint once per browser.
        QCOMPARE(session.hints.size(), 1);
        QCOMPARE(session.hints.first().bundleID, kEdge);
    }

    // A browser's pause that answers only after its lane gave up is resumed with the take that
    // is still current, and at once when that take was forgotten.
    void aBrowserPauseThatAnswersLate_data()
    {
        QTest::addColumn<bool>("forgotten");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("resumed");
        // Both rows expect the same single resume call; what differs is who sends it. While the
        // take is current the call waits for resume(). Once the take is forgotten it is sent as
        // soon as the late answer arrives, and the resume() that follows must not add a second
        // one.
        QTest::newRow("take still current") << false << QStringLiteral("held for the resume")
                                            << QStringList{kChrome + QStringLiteral(" browserResume")};
        QTest::newRow("take forgotten") << true << QStringLiteral("paused after the take ended; resumed at once")
                                        << QStringList{kChrome + QStringLiteral(" browserResume")};
    }
    void aBrowserPauseThatAnswersLate()
    {
        QFETCH(bool, forgotten);
        QFETCH(QString, line);
        QFETCH(QStringList, resumed);
        OpenGateOnExit opener;
        Session session;
        session.audio->set({{31, kChrome}});
        // With both players quit, the call list holds nothing but Chrome's calls.
        desktop().setQuit({kMusic, kSpotify});
        desktop().answer(kChrome, MediaCommand::browserPause, answered(QStringLiteral("2")));
        desktop().hold({kChrome});
        desktop().gate.close();
        session.media->pauseIfPlaying();
        // The pause ends although Chrome's call still hangs at the gate, because the lane gave up
        // on it.
        QVERIFY(session.logged(QStringLiteral("pause: done")));
        // At this point the read counts as unreadable. The real answer, two paused videos, comes
        // only after the gate opens.
        QVERIFY(session.log->contains(QStringLiteral("browser playback read=\"unreadable\"")));
        if (forgotten) {
            // The take is forgotten before the gate opens, so the late answer finds its take
            // already over.
            session.media->forgetPause();
        }
        // This spares later calls, such as the resume, from being held. The pause that already
        // waits is freed by the gate below.
        desktop().hold({});
        desktop().gate.open();
        QVERIFY(session.logged(line));
        QVERIFY(session.resume());
        // The calls run on the queue's own thread in real time, so the resume may still be on its
        // way. With one resume expected, the wait ends at two calls: the pause and the resume.
        QVERIFY(waitReal([&] { return desktop().calls().size() > resumed.size(); }));
        // Skips the pause at the front. The rest is compared in full, so a resume sent twice would
        // show.
        QCOMPARE(desktop().calls().mid(1), resumed);
        // Nothing stays held in either case, so another resume would have nothing left to send.
        QVERIFY(!session.media->isHolding());
    }
};

QTEST_GUILESS_MAIN(TestScriptedMedia)
#include "test_scripted_media.moc"
