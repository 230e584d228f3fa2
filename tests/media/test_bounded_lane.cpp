// Lanes and workers on real threads: bodies that answer, bodies held until the test lets them
// go, and the replacement of a lane's worker within its limits.
#include "CapturingLogSink.h"
#include "MediaDoubles.h"
#include "media/BoundedLane.h"
#include "platform/NamedThread.h"

#include <QtTest>

#include <pthread.h>

#include <atomic>
#include <semaphore>

namespace {

// Drives lanes and workers from the test thread and checks which calls get through after earlier
// ones answer, hang or return late. To hang a call, a case blocks its body on a Gate until run()
// gives up after kLimit, then compares the outcome, snapshot() and log lines, and finally lets the
// body go. Two clocks are at work: a call's limit passes in real time, while the wait before a
// hung call is abandoned passes on a LaneWall that the test moves by hand. A released body
// finishes on its own thread, so a case polls with waitReal before it compares what that changes.
constexpr double kLimit = 0.1;

// A body that does not return until the test opens it.
struct Gate {
    // Starts at zero, so the body blocks until a release. A release made early is kept, and a
    // second one merely raises the count, which a binary semaphore would not allow.
    std::counting_semaphore<> open{0};
    std::atomic<bool> entered{false};
};

// The lane's wall clock, moved by the test.
LaneResult<int> hold(BoundedLane& lane, const std::shared_ptr<Gate>& gate, int answer = 7)
{
    // Gate and answer are captured by value because run() returns at the limit while the body is
    // still blocked; references would then point at a finished call's arguments.
    return lane.run(kLimit, [gate, answer] {
        gate->entered = true;
        gate->open.acquire();
        return answer;
    });
}

LaneResult<QString> whoRuns(BoundedLane& lane)
{
    // The name is read inside the body, so the result tells which worker ran it: a replacement
    // carries its generation as a suffix. The limit of 5 seconds is far above what the body needs,
    // so a slow machine does not turn this into a time-out.
    return lane.run(5.0, [] { return platform::NamedThread::currentName(); });
}

}  // namespace

class TestBoundedLane : public QObject {
    Q_OBJECT

private slots:
    void answerInTimeFreesTheLane()
    {
        // Declared before the lane and so destroyed after it. The lane follows later changes to
        // wall.seconds, which is how the cases below make time pass.
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        const LaneResult<int> result = lane.run(5.0, [] { return 42; });
        QVERIFY(result.hasValue());
        QCOMPARE(*result.value, 42);
        const BoundedLane::Snapshot after = lane.snapshot();
        QVERIFY(!after.busy);
        QVERIFY(after.live.empty());
        // The generation counts worker replacements; zero means the first worker is still in
        // place.
        QCOMPARE(after.generation, 0);
    }

    void workerNamesItsThreadOnTheFirstJob()
    {
        MediaWorkerThread worker(QStringLiteral("media.session"));
        std::binary_semaphore done{0};
        QString full;
        // Linux limits a thread's name to 15 characters and a terminating zero. The full name
        // checked below has 31, so the kernel gets the shorter form.
        char kernel[16] = {};
        worker.submit([&] {
            full = platform::NamedThread::currentName();
            pthread_getname_np(pthread_self(), kernel, sizeof kernel);
            done.release();
        });
        // Both names are written on the worker's thread; acquiring after its release makes them
        // visible here before they are compared.
        done.acquire();
        QCOMPARE(full, QStringLiteral("com.orvendale.kib.media.session"));
        QCOMPARE(QByteArray(kernel), QByteArray("kib.session"));
    }

    void jobsRunOneAtATimeInOrder()
    {
        MediaWorkerThread worker(QStringLiteral("media.prompt"));
        QList<int> order;
        std::mutex lock;
        std::counting_semaphore<> done{0};
        for (int i = 0; i < 20; ++i) {
            worker.submit([&, i] {
                // Keeps the list intact even if two jobs did overlap, so a wrong order fails the
                // comparison instead of corrupting the list.
                std::lock_guard guard(lock);
                order.append(i);
                done.release();
            });
        }
        // One acquire per job: after twenty of them all appends are done, and the list can be read
        // without the lock.
        for (int i = 0; i < 20; ++i) {
            done.acquire();
        }
        QList<int> expected;
        for (int i = 0; i < 20; ++i) {
            expected.append(i);
        }
        QCOMPARE(order, expected);
    }

    void aSecondCallWithinTheLimitIsSkipped()
    {
        ScopedLogCapture log;
        LaneWall wall;
        BoundedLane lane(QStringLiteral("script.com.spotify.client"), wall.now(),
                         QStringLiteral("media.script.com.spotify.client"));
        auto gate = std::make_shared<Gate>();
        std::atomic<int> first{0};
        // The long limit matters: with kLimit this call could time out and count as hung, and the
        // second would then get a new worker instead of being skipped. The fallback of -1 tells a
        // lost answer from the real 1.
        std::thread caller([&] { first = lane.run(5.0, [gate] { gate->open.acquire(); return 1; }).valueOr(-1); });
        // Without this wait the second call could reach the lane before the first one and simply
        // run.
        QVERIFY(waitReal([&] { return lane.snapshot().busy; }));
        const LaneResult<int> second = lane.run(5.0, [] { return 2; });
        QCOMPARE(second.outcome, LaneOutcome::skipped);
        QVERIFY(log->contains(QStringLiteral("script.com.spotify.client: skipped, an earlier call is still in flight")));
        gate->open.release();
        caller.join();
        QCOMPARE(first.load(), 1);
    }

    void aHungCallIsReleasedAndTheNextRunsOnANewWorker()
    {
        ScopedLogCapture log;
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        auto hung = std::make_shared<Gate>();
        QCOMPARE(hold(lane, hung).outcome, LaneOutcome::timedOut);
        QVERIFY(log->contains(QStringLiteral("audio: timed out after 0.10s")));
        QVERIFY(lane.snapshot().busyTimedOut);

        const LaneResult<QString> next = whoRuns(lane);
        QVERIFY(next.hasValue());
        QCOMPARE(*next.value, QStringLiteral("com.orvendale.kib.media.audio.1"));
        QVERIFY(log->contains(QStringLiteral("audio: released a hung call; retrying")));
        const BoundedLane::Snapshot after = lane.snapshot();
        QCOMPARE(after.generation, 1);
        QCOMPARE(after.workerName, QStringLiteral("media.audio.1"));
        QVERIFY(!after.busy);
        // The entry is the generation of the hung call, 0, which still waits on its gate. The call
        // that just ran on generation 1 has already left the list.
        QCOMPARE(after.live, std::vector<int>{0});

        // The released call's late answer is dropped and touches nothing but its token.
        hung->open.release();
        QVERIFY(waitReal([&] { return lane.snapshot().live.empty(); }));
        QCOMPARE(lane.snapshot().generation, 1);
        QVERIFY(!lane.snapshot().busy);
    }

    void twoHungCallsWaitThirtySecondsBeforeTheOldestIsAbandoned()
    {
        ScopedLogCapture log;
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        auto first = std::make_shared<Gate>();
        auto second = std::make_shared<Gate>();
        QCOMPARE(hold(lane, first).outcome, LaneOutcome::timedOut);
        QCOMPARE(hold(lane, second).outcome, LaneOutcome::timedOut);
        // Generations 0 and 1 are both unfinished, which fills the lane: a further call gets no
        // new worker until one returns or the oldest may be given up.
        QCOMPARE(lane.snapshot().live.size(), 2u);

        wall.seconds = wall.seconds + 29.0;
        QCOMPARE(whoRuns(lane).outcome, LaneOutcome::skipped);
        QVERIFY(log->contains(QStringLiteral("audio: skipped, an earlier call is still hung")));

        // The wall stood still while both calls timed out, so 29 + 1 puts it exactly 30 seconds
        // later. That is already enough, and the call skipped at 29 did not restart the wait.
        wall.seconds = wall.seconds + 1.0;
        const LaneResult<QString> third = whoRuns(lane);
        QVERIFY(third.hasValue());
        QCOMPARE(*third.value, QStringLiteral("com.orvendale.kib.media.audio.2"));
        QCOMPARE(lane.snapshot().leaked, 1);
        // Generation 0 was given up and counted as leaked, generation 1 still hangs, and
        // generation 2 has answered.
        QCOMPARE(lane.snapshot().live, std::vector<int>{1});
        first->open.release();
        second->open.release();
    }

    void afterThreeAbandonedCallsOnlyAReturningCallOpensTheLane()
    {
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        std::vector<std::shared_ptr<Gate>> gates;
        const auto hang = [&] {
            gates.push_back(std::make_shared<Gate>());
            return hold(lane, gates.back()).outcome;
        };
        QCOMPARE(hang(), LaneOutcome::timedOut);
        QCOMPARE(hang(), LaneOutcome::timedOut);
        // Each round gives up the oldest call and hangs a new one. The unfinished generations go
        // from 0 and 1 to 1 and 2, then 2 and 3, then 3 and 4, while leaked climbs to 3.
        for (int abandoned = 1; abandoned <= 3; ++abandoned) {
            wall.seconds = wall.seconds + 30.0;
            QCOMPARE(hang(), LaneOutcome::timedOut);
            QCOMPARE(lane.snapshot().leaked, abandoned);
        }
        // Twice the usual wait, to show that after three abandoned calls time alone no longer
        // opens the lane.
        wall.seconds = wall.seconds + 60.0;
        QCOMPARE(whoRuns(lane).outcome, LaneOutcome::skipped);
        QCOMPARE(lane.snapshot().live.size(), 2u);

        // One of the two unfinished calls returns: the next call replaces the worker at once.
        gates[3]->open.release();
        QVERIFY(waitReal([&] { return lane.snapshot().live.size() == 1; }));
        const LaneResult<QString> next = whoRuns(lane);
        QVERIFY(next.hasValue());
        // Generations 0 to 4 belong to the five hung calls, so the next worker is number 5.
        QCOMPARE(lane.snapshot().generation, 5);
        // The abandoned bodies are still blocked as well and need their release to end. The gate
        // opened above gets a second one, which nobody waits for.
        for (const auto& gate : gates) {
            gate->open.release();
        }
    }

    void aTimedOutCallThatFinishesFreesTheLaneWithoutReplacement()
    {
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        auto slow = std::make_shared<Gate>();
        QCOMPARE(hold(lane, slow).outcome, LaneOutcome::timedOut);
        slow->open.release();
        // The release just wakes the body; the lane becomes free later, on the worker's thread.
        QVERIFY(waitReal([&] { return !lane.snapshot().busy; }));
        QVERIFY(!lane.snapshot().busyTimedOut);
        QCOMPARE(*whoRuns(lane).value, QStringLiteral("com.orvendale.kib.media.audio"));
        QCOMPARE(lane.snapshot().generation, 0);
    }

    // A call that finishes just after its caller stopped waiting has freed the lane; the lane
    // must not then take the next healthy call for a hung one.
    void aCallFinishingAtTheEndOfTheWaitLeavesTheLaneHealthy()
    {
        ScopedLogCapture log;
        LaneWall wall;
        BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
        auto slow = std::make_shared<Gate>();
        // The hook runs inside hold(), once the wait has run out and before the outcome is
        // returned. Finishing the body there, and waiting until its token is gone, hits that
        // narrow moment on each run instead of by luck.
        lane.setAfterTimedOutWait([&] {
            slow->open.release();
            waitReal([&] { return lane.snapshot().live.empty(); });
        });
        QCOMPARE(hold(lane, slow).outcome, LaneOutcome::timedOut);
        lane.setAfterTimedOutWait({});
        QVERIFY(!lane.snapshot().busyTimedOut);
        QCOMPARE(*whoRuns(lane).value, QStringLiteral("com.orvendale.kib.media.audio"));
        QCOMPARE(lane.snapshot().generation, 0);
        QVERIFY(!log->contains(QStringLiteral("released a hung call")));
    }

    // Back-to-back calls to a slow target each replace the worker at once; the replaced
    // workers' threads end when their calls return instead of staying for the whole run.
    void replacedWorkersDoNotOutliveTheirCalls()
    {
        // Never moved in this case: as long as fewer than the permitted number of calls are
        // unfinished, a replacement needs no waiting time.
        LaneWall wall;
        // Workers of the cases before may still be ending; none of them starts again.
        const int before = MediaWorkerThread::liveThreads();
        {
            BoundedLane lane(QStringLiteral("audio"), wall.now(), QStringLiteral("media.audio"));
            std::shared_ptr<Gate> previous;
            for (int i = 0; i < 10; ++i) {
                auto gate = std::make_shared<Gate>();
                QCOMPARE(hold(lane, gate).outcome, LaneOutcome::timedOut);
                if (previous) {
                    previous->open.release();
                    // Two calls are unfinished right after hold(). The next round must find one,
                    // or it would be skipped instead of timing out.
                    QVERIFY(waitReal([&] { return lane.snapshot().live.size() == 1; }));
                }
                previous = gate;
                // The wait above watches the call's token, not its thread, so a released worker on
                // its way out may still be counted; the extra one allows for it.
                QVERIFY(MediaWorkerThread::liveThreads() - before <= BoundedLane::kMaxUnfinished + 1);
            }
            previous->open.release();
            QVERIFY(waitReal([&] { return lane.snapshot().live.empty(); }));
            // Ten calls make nine replacements, since the first ran on generation 0.
            QCOMPARE(lane.snapshot().generation, 9);
            // The lane's current worker may stay for the next call; the nine replaced ones must be
            // gone. Once the block ends and the lane is destroyed, that last one has to end too.
            QVERIFY(waitReal([&] { return MediaWorkerThread::liveThreads() - before <= 1; }));
        }
        QVERIFY(waitReal([&] { return MediaWorkerThread::liveThreads() <= before; }));
    }

    void thePoolKeepsOneLanePerTarget()
    {
        LaneWall wall;
        ScriptLanePool pool(wall.now());
        BoundedLane& spotify = pool.lane(QStringLiteral("com.spotify.client"));
        // Compares addresses: the same target must get the very same lane, as a second one would
        // know nothing of a call hung in the first.
        QCOMPARE(&pool.lane(QStringLiteral("com.spotify.client")), &spotify);
        BoundedLane& chrome = pool.lane(QStringLiteral("com.google.Chrome"));
        QVERIFY(&chrome != &spotify);
        QCOMPARE(spotify.name(), QStringLiteral("script.com.spotify.client"));
        QCOMPARE(*whoRuns(spotify).value, QStringLiteral("com.orvendale.kib.media.script.com.spotify.client"));
        QCOMPARE(*whoRuns(chrome).value, QStringLiteral("com.orvendale.kib.media.script.com.google.Chrome"));
    }
};

QTEST_GUILESS_MAIN(TestBoundedLane)
#include "test_bounded_lane.moc"
