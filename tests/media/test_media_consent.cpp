// The consent guard (answers kept a minute, one question per target on a lane of its own, a
// retry window after a time-out) and the consent prompts after a take and from the settings.
#include "CapturingLogSink.h"
#include "MediaDoubles.h"
#include "VirtualClock.h"
#include "media/AutomationConsent.h"
#include "media/SessionMediaControl.h"
#include "platform/UserDefaults.h"

#include <QtTest>

namespace {

// Checks when a consent question really reaches the system and when it is answered from memory,
// refused or dropped. FakeConsent stands in for the system: a case sets its answers, or holds it
// at a closed gate to make it hang, and the journal records the questions that got through.
// GuardRig tests the guard alone on a hand-moved wall; PromptRig tests the flows of
// SessionMediaControl, which run on a worker and share one gate, so that a second flow is dropped
// while one is open. Cases that hold the fake open its gate again before they end.
const QString kMusic = QStringLiteral("com.apple.Music");
const QString kSpotify = QStringLiteral("com.spotify.client");
const QString kSafari = QStringLiteral("com.apple.Safari");

// Counts exact matches, so a silent question, "consent ID", is not mixed up with a prompting one,
// "consent ID ask".
int asked(const MediaJournal& journal, const QString& entry)
{
    return journal.entries().count(entry);
}

// The guard is declared last because it is built from the base and the wall and calls back into
// notRunning; it is also destroyed first, while those still exist.
struct GuardRig {
    MediaJournal journal;
    std::shared_ptr<FakeConsent> base = std::make_shared<FakeConsent>(journal);
    LaneWall wall;
    QSet<QString> notRunning;
    // An answer is kept for 60 seconds and a time-out blocks new questions for 15, both on the
    // wall. The lambda looks at notRunning on each call, so a case can change the set after the
    // guard is built.
    GuardedAutomationConsent guard{base, 1.25, 60.0, 15.0,
                                   [this](const QString& id) { return !notRunning.contains(id); }, wall.now()};
};

// A whole SessionMediaControl on doubles, with Music as the one running target. The stores, fakes
// and the running set are declared before media, so they are still there while it is being
// destroyed.
struct PromptRig {
    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    MediaJournal journal;
    std::shared_ptr<FakeConsent> consent = std::make_shared<FakeConsent>(journal);
    // Guards the running set, which a flow may look up on its worker while the test replaces it.
    std::mutex lock;
    QSet<QString> running{kMusic};
    std::unique_ptr<SessionMediaControl> media;
    ScopedLogCapture log;

    PromptRig()
    {
        MediaControlParts parts;
        // The bare fake is handed over, without a guard. Held checks still end as timed out in the
        // cases below, so the control applies a time limit of its own.
        parts.consent = consent;
        parts.isApplicationRunning = isRunning();
        parts.audio = std::make_shared<FakeAudio>();
        parts.nowPlaying = std::make_shared<FakeNowPlaying>();
        parts.mediaKey = std::make_shared<FakeMediaKey>(journal);
        media = std::make_unique<SessionMediaControl>(defaults, clock, std::move(parts));
    }
    std::function<bool(const QString&)> isRunning()
    {
        // The lambda holds the rig's address and reads the current set under the lock, so a flow
        // already under way sees a later setRunning().
        return [this](const QString& id) {
            std::lock_guard guard(lock);
            return running.contains(id);
        };
    }
    void setRunning(const QSet<QString>& ids)
    {
        std::lock_guard guard(lock);
        running = ids;
    }
    // Reads the stored mark that a target is settled and must not be prompted again after a take.
    // It is set after a prompt, but also when a silent check already finds a refusal.
    bool asked(const QString& id) { return defaults.boolValue(QStringLiteral("kib.automationAsked.") + id); }
    // Runs the after-take flow and waits until its gate is closed again.
    bool afterTake()
    {
        media->askConsentIfNeeded(isRunning());
        return settled();
    }
    // A settings request, to tell when the prompt worker has finished what was queued before it.
    bool settled()
    {
        std::atomic<bool> done{false};
        std::optional<QString> message;
        // With nothing reported as running, the request puts no question to the fake and brings
        // back the "open a player first" message. While another flow is open it is dropped and
        // brings back no message. An answer with a message therefore proves that the gate was
        // free, and an empty one means try again.
        return waitReal([&] {
            done = false;
            media->requestAutomationConsent([](const QString&) { return false; },
                                            [&](std::optional<QString> m) {
                                                // The message is stored before the flag: the waiting
                                                // thread reads it only after it has seen done, which
                                                // makes the plain value visible there.
                                                message = m;
                                                done = true;
                                            });
            waitReal([&] { return done.load(); });
            return message.has_value();
        });
    }
};

}  // namespace

class TestMediaConsent : public QObject {
    Q_OBJECT

private slots:
    void answersAreKeptForAMinute()
    {
        GuardRig rig;
        rig.base->set(kMusic, AutomationConsentStatus::denied);
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::denied);
        rig.wall.seconds = rig.wall.seconds + 10;
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::denied);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music")), 1);
        // 10 + 50 puts the wall exactly 60 seconds after the first answer. The kept one has
        // expired by then, not just afterwards, so the journal shows a second question.
        rig.wall.seconds = rig.wall.seconds + 50;
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::denied);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music")), 2);
    }

    void aTargetNotRunningIsNotAsked()
    {
        GuardRig rig;
        rig.notRunning = {kSpotify};
        QCOMPARE(rig.guard.status(kSpotify, false), AutomationConsentStatus::notRunning);
        // The guard answered by itself; the question never got as far as the fake.
        QVERIFY(rig.journal.entries().isEmpty());
        // The system's own "not running" is passed on and not kept.
        rig.notRunning = {};
        rig.base->set(kSpotify, AutomationConsentStatus::notRunning);
        QCOMPARE(rig.guard.status(kSpotify, false), AutomationConsentStatus::notRunning);
        QCOMPARE(rig.guard.status(kSpotify, false), AutomationConsentStatus::notRunning);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.spotify.client")), 2);
    }

    // A slow answer times out the read and opens the retry window; when it comes it is kept and
    // the window closes, so a later read uses it without a question.
    void aLateAnswerIsKept()
    {
        ScopedLogCapture log;
        GuardRig rig;
        rig.base->holdAt({kMusic});
        rig.base->gate.close();
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::timedOut);
        QVERIFY(log->contains(
            QStringLiteral("consent com.apple.Music: no answer, treated as timed out; player state will still be read")));
        rig.base->gate.open();
        QVERIFY(waitReal([&] { return rig.base->gate.waiting() == 0; }));
        // An empty gate means that the fake's call has moved on, not that the guard has already
        // stored the answer; the pause leaves time for that.
        QThread::msleep(20);
        // Five seconds is still inside the 15-second retry window. An authorized answer with one
        // question in the journal can therefore come only from the late reply.
        rig.wall.seconds = rig.wall.seconds + 5;
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::authorized);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music")), 1);
    }

    void aHungQuestionIsNotRepeatedForFifteenSeconds()
    {
        ScopedLogCapture log;
        GuardRig rig;
        rig.base->holdAt({kMusic});
        rig.base->gate.close();
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::timedOut);
        // The sums take the time-out as second 1000: 1001 and 1014.9 lie inside the window, 1016
        // further down lies past it.
        for (double at : {1.0, 14.9}) {
            rig.wall.seconds = 1000.0 + at;
            QElapsedTimer took;
            took.start();
            QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::timedOut);
            // Real time, to show that a read inside the window returns at once instead of waiting
            // out the limit again.
            QVERIFY(took.elapsed() < 500);
        }
        QCOMPARE(log->lines().filter(QStringLiteral("still inside the retry window after a timeout")).size(), 2);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music")), 1);
        // After the window the lane is tried again (its worker replaced, the old call still hung).
        rig.wall.seconds = 1016.0;
        // New questions now pass, while the gate stays closed for the call already waiting there.
        // The lane thus has one hung call to replace and a new one that can answer.
        rig.base->holdAt({});
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::authorized);
        QVERIFY(log->contains(QStringLiteral("consent.com.apple.Music: released a hung call; retrying")));
        rig.base->gate.open();
    }

    void askingWithAPromptForgetsTheKeptAnswer()
    {
        GuardRig rig;
        rig.base->set(kMusic, AutomationConsentStatus::denied);
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::denied);
        rig.base->set(kMusic, AutomationConsentStatus::authorized);
        QCOMPARE(rig.guard.status(kMusic, true), AutomationConsentStatus::authorized);
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music ask")), 1);
        QCOMPARE(rig.guard.status(kMusic, false), AutomationConsentStatus::authorized);
        // Two silent questions: the one before the prompt and the one after it. Had the prompt's
        // own answer been kept, the second would not have been needed.
        QCOMPARE(asked(rig.journal, QStringLiteral("consent com.apple.Music")), 2);
    }

    // A request that never returns is given up at the lane's limit instead of holding the
    // consent flows shut for the rest of the run.
    void aPromptThatNeverReturnsIsGivenUp()
    {
        GuardRig rig;
        rig.base->holdAt({kMusic});
        rig.base->gate.close();
        QElapsedTimer took;
        took.start();
        QCOMPARE(rig.guard.status(kMusic, true), AutomationConsentStatus::timedOut);
        // A generous bound in real time: the fake never answers here, so it is the limit that ends
        // the wait.
        QVERIFY(took.elapsed() < 3000);
        rig.base->gate.open();
    }

    void aGuardIsNotGuardedTwice()
    {
        LaneWall wall;
        MediaJournal journal;
        auto guard = guardedConsent(std::make_shared<FakeConsent>(journal), [](const QString&) { return true; },
                                    wall.now());
        // Wrapping a guard gives back the same object. A second layer would keep its own answers
        // and retry window on top of the first.
        QCOMPARE(guardedConsent(guard, [](const QString&) { return true; }, wall.now()), guard);
    }

    void nothingIsAskedWithPausingOffOrEverythingSettled()
    {
        PromptRig rig;
        rig.defaults.setBool(QStringLiteral("kib.pauseMedia"), false);
        QVERIFY(rig.afterTake());
        QVERIFY(!rig.asked(kMusic));
        // Without the key pausing counts as on, so in the second half the marks on the targets are
        // the one thing left that stops the flow.
        rig.defaults.remove(QStringLiteral("kib.pauseMedia"));
        for (const QString& id : automationTargetIDs()) {
            rig.defaults.setBool(QStringLiteral("kib.automationAsked.") + id, true);
        }
        // Drops the lines of the first half, so that the check below covers the second flow alone.
        rig.log->clear();
        QVERIFY(rig.afterTake());
        QVERIFY(rig.log->lines().filter(QStringLiteral("consent")).isEmpty());
        QVERIFY(rig.journal.entries().filter(QStringLiteral("consent com.apple.Music")).isEmpty());
    }

    void anUndecidedTargetIsPromptedOnceAndOthersStayPending()
    {
        PromptRig rig;
        rig.consent->set(kMusic, AutomationConsentStatus::notDetermined);
        QVERIFY(rig.afterTake());
        // The mark is set although the answer stayed notDetermined: having prompted is what
        // counts, not getting a decision. Spotify was not running, so it stays open for a later
        // take.
        QVERIFY(rig.asked(kMusic));
        QVERIFY(!rig.asked(kSpotify));
        QVERIFY(rig.log->contains(QStringLiteral("consent check: com.apple.Music permission=notDetermined")));
        QVERIFY(rig.log->contains(QStringLiteral("consent asked once: com.apple.Music answer=notDetermined")));
        QCOMPARE(rig.journal.entries().count(QStringLiteral("consent com.apple.Music ask")), 1);

        rig.setRunning({kMusic, kSpotify});
        // A refusal found by the silent check settles Spotify without a prompt: it gets its mark,
        // but the journal holds no "ask" entry for it.
        rig.consent->set(kSpotify, AutomationConsentStatus::denied);
        QVERIFY(rig.afterTake());
        QVERIFY(rig.asked(kSpotify));
        QVERIFY(rig.log->contains(QStringLiteral("consent check: com.spotify.client permission=denied")));
        QCOMPARE(rig.journal.entries().count(QStringLiteral("consent com.spotify.client ask")), 0);
        QCOMPARE(rig.journal.entries().count(QStringLiteral("consent com.apple.Music ask")), 1);
    }

    void aCheckThatTimesOutLeavesTheTargetPending()
    {
        PromptRig rig;
        rig.consent->holdAt({kMusic});
        rig.consent->gate.close();
        rig.media->askConsentIfNeeded(rig.isRunning());
        // The gate must stay closed until this line is logged; opened sooner, the check could
        // still be answered and would not time out.
        QVERIFY(waitReal([&] { return rig.log->contains(QStringLiteral("consent check: com.apple.Music permission=timedOut")); }));
        rig.consent->gate.open();
        // The flow has to be over before the mark is read, or a mark written late would go
        // unnoticed.
        QVERIFY(rig.settled());
        QVERIFY(!rig.asked(kMusic));
    }

    void aSecondFlowWhileOneIsOpenIsDropped()
    {
        PromptRig rig;
        rig.consent->set(kMusic, AutomationConsentStatus::notDetermined);
        rig.consent->holdAt({kMusic});
        rig.consent->gate.close();
        rig.media->askConsentIfNeeded(rig.isRunning());
        rig.media->askConsentIfNeeded(rig.isRunning());
        // Read without waiting: the second call finds the flow open and logs this before it
        // returns.
        QVERIFY(rig.log->contains(QStringLiteral("consent ask skipped: a prompt is already open")));
        bool called = false;
        // Starts with a text so that the empty answer below is known to come from the callback.
        std::optional<QString> message = QStringLiteral("unset");
        rig.media->requestAutomationConsent(rig.isRunning(), [&](std::optional<QString> m) {
            called = true;
            message = m;
        });
        // A dropped request calls back before it returns, so a plain bool is enough here.
        QVERIFY(called);
        QCOMPARE(message, std::optional<QString>());
        rig.consent->gate.open();
        QVERIFY(rig.settled());
    }

    void theSettingsRequest_data()
    {
        QTest::addColumn<QStringList>("running");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        // Expected both when no target is running and when the running ones turn out to have quit
        // by the time they are asked.
        const QString open = QStringLiteral("Open Spotify, Brave, Chrome, or Edge first, then click Allow");
        QTest::newRow("nothing running") << QStringList{} << QStringLiteral("authorized") << open;
        QTest::newRow("quit before asked") << QStringList{kMusic} << QStringLiteral("notRunning") << open;
        // An empty message in a row stands for no message at all. The two rows with two players
        // list them in opposite order, yet the prompts must follow the order of
        // automationTargetIDs().
        QTest::newRow("undecided") << QStringList{kSafari, kMusic} << QStringLiteral("notDetermined") << QString();
        QTest::newRow("allowed") << QStringList{kMusic} << QStringLiteral("authorized") << QString();
        QTest::newRow("every target refused")
            << QStringList{kMusic, kSafari} << QStringLiteral("denied")
            << QStringLiteral("Media control was not allowed: the open players refused or did not answer. Click Allow to "
                              "try again.");
    }
    void theSettingsRequest()
    {
        QFETCH(QStringList, running);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        PromptRig rig;
        rig.setRunning(QSet<QString>(running.begin(), running.end()));
        for (const QString& id : running) {
            for (auto status : {AutomationConsentStatus::authorized, AutomationConsentStatus::denied,
                                AutomationConsentStatus::notDetermined, AutomationConsentStatus::notRunning}) {
                // The row carries the answer as a word, which is turned back into a status by
                // comparing names. A word outside these four would leave the fake on its default
                // answer.
                if (automationConsentName(status) == answer) {
                    rig.consent->set(id, status);
                }
            }
        }
        std::atomic<bool> done{false};
        std::optional<QString> got;
        rig.media->requestAutomationConsent(rig.isRunning(), [&](std::optional<QString> m) {
            got = m;
            done = true;
        });
        QVERIFY(waitReal([&] { return done.load(); }));
        QCOMPARE(got.value_or(QString()), message);
        // Every running target was asked with the prompt, in target order; nothing was written.
        QStringList prompts = rig.journal.entries().filter(QStringLiteral(" ask"));
        QStringList expected;
        for (const QString& id : automationTargetIDs()) {
            if (running.contains(id)) {
                expected.append(QStringLiteral("consent %1 ask").arg(id));
            }
        }
        QCOMPARE(prompts, expected);
        // A prompt from the settings does not use up the one prompt after a take.
        QVERIFY(!rig.asked(kMusic));
    }

    void aSettingsRequestThatHangsIsAnsweredAndTheGateReopens()
    {
        PromptRig rig;
        rig.consent->holdAt({kMusic});
        rig.consent->gate.close();
        std::atomic<bool> done{false};
        std::optional<QString> got;
        rig.media->requestAutomationConsent(rig.isRunning(), [&](std::optional<QString> m) {
            got = m;
            done = true;
        });
        // The fake is held and the prompt never returns, so this callback depends on the time
        // limit ending the wait.
        QVERIFY(waitReal([&] { return done.load(); }, 5000));
        // A message is present, unlike for a dropped request: this one was accepted and then given
        // up.
        QVERIFY(got.has_value());
        rig.consent->gate.open();
        // Succeeds only when a new request is accepted, which shows that the hung one did not keep
        // the flows shut.
        QVERIFY(rig.settled());
    }
};

QTEST_GUILESS_MAIN(TestMediaConsent)
#include "test_media_consent.moc"
