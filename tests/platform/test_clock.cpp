/*
 * Holds two clocks to the same promises: work runs no earlier than it is due, in order, and not
 * after a cancel. The virtual-clock tests move time by hand with advance, so they can compare
 * times exactly. The Qt ones mostly wait in real time for the event loop and check lower bounds,
 * though one feeds the clock a time of its own. The remaining tests check which thread runs a
 * worker's or an executor's job and where its outcome arrives. Callbacks write into the test's
 * locals by reference, so none may run once the test has returned.
 */
#include "platform/Async.h"
#include "platform/QtClock.h"
#include "platform/SerialExecutor.h"
#include "VirtualClock.h"

#include <QCoroTask>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <thread>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

// The class has no data members: what a test needs lives in its slot, so the slots can run alone
// or in another order.
class TestClock : public QObject {
    Q_OBJECT

private slots:
    void dueWorkRunsInOrderOfTimeThenScheduling()
    {
        VirtualClock clock;
        QStringList ran;
        clock.after(2.0, [&] { ran << "b@2"; });
        clock.after(1.0, [&] { ran << "a@1"; });
        clock.after(2.0, [&] { ran << "c@2"; });
        // Scheduled last but run first, because a post is due at once. The two entries at 2.0 tie,
        // so the order in which they were scheduled decides between them.
        clock.post([&] { ran << "posted"; });
        clock.advance(1.5);
        QCOMPARE(ran, (QStringList{"posted", "a@1"}));
        // Brings the time to exactly 2.0: a deadline that is just reached counts as due.
        clock.advance(0.5);
        QCOMPARE(ran, (QStringList{"posted", "a@1", "b@2", "c@2"}));
    }

    void workRunsAtItsOwnDueTime()
    {
        VirtualClock clock;
        const double start = clock.monotonicNow();
        double seenAt = 0;
        // Reads the clock inside the callback: it must stand at 0.25 there, not at the 10 that the
        // whole step leads to.
        clock.after(0.25, [&] { seenAt = clock.monotonicNow() - start; });
        clock.advance(10);
        QCOMPARE(seenAt, 0.25);
        QCOMPARE(clock.monotonicNow() - start, 10.0);
    }

    void workScheduledWhileAdvancingRunsWhenDueInsideTheStep()
    {
        VirtualClock clock;
        QStringList ran;
        clock.after(1.0, [&] {
            ran << "first";
            // Delays count from the callback's own time, 1.0, so these come due at 2.0 and 6.0.
            // Counted from the end of the step at 3.0, the chained one would miss the first check
            // and the late one the second.
            clock.after(1.0, [&] { ran << "chained"; });
            clock.after(5.0, [&] { ran << "late"; });
        });
        clock.advance(3.0);
        QCOMPARE(ran, (QStringList{"first", "chained"}));
        clock.advance(3.0);
        QCOMPARE(ran, (QStringList{"first", "chained", "late"}));
    }

    void cancelledAndDroppedHandles()
    {
        VirtualClock clock;
        int cancelled = 0;
        int dropped = 0;
        auto handle = clock.after(1.0, [&] { ++cancelled; });
        clock.after(1.0, [&] { ++dropped; });  // handle dropped at once: still runs
        QVERIFY(handle.isActive());
        handle.cancel();
        QVERIFY(!handle.isActive());
        clock.advance(2.0);
        QCOMPARE(cancelled, 0);
        QCOMPARE(dropped, 1);
    }

    void firedOneShotIsGone()
    {
        VirtualClock clock;
        int count = 0;
        auto handle = clock.after(1.0, [&] { ++count; });
        clock.advance(1.0);
        QCOMPARE(count, 1);
        QVERIFY(!handle.isActive());
        handle.cancel();  // harmless after firing
        clock.advance(5.0);
        QCOMPARE(count, 1);
        // Neither the firing nor the cancel after it may leave an entry behind or take one off
        // twice.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void repeatingTimerFiresEachIntervalUntilCancelled()
    {
        VirtualClock clock;
        int ticks = 0;
        auto timer = clock.every(1.0 / 30.0, [&] { ++ticks; });
        // Thirty additions of 1/30 may land a hair above 1.0; the extra nanosecond keeps rounding
        // from costing the thirtieth tick, while the next is still 1/30 s away.
        clock.advance(1.0 + 1e-9);
        QCOMPARE(ticks, 30);
        timer.cancel();
        clock.advance(1.0);
        QCOMPARE(ticks, 30);
    }

    void repeatingTimerCanCancelItself()
    {
        VirtualClock clock;
        int ticks = 0;
        // Declared before it is assigned so that the callback can capture it by reference and
        // cancel its own timer. Ten ticks fit in the step below, so stopping at three shows that
        // the cancel works from inside a tick, in the middle of an advance.
        platform::TimerHandle timer;
        timer = clock.every(1.0, [&] {
            if (++ticks == 3) {
                timer.cancel();
            }
        });
        clock.advance(10);
        QCOMPARE(ticks, 3);
    }

    void wallClockStepsLeaveMonotonicTimeAlone()
    {
        VirtualClock clock;
        const double mono = clock.monotonicNow();
        const QDateTime wall = clock.wallNow();
        clock.setWallNow(wall.addDays(-3));
        QCOMPARE(clock.monotonicNow(), mono);
        // Both clocks move on by the same 60 s, the wall clock from its new setting.
        clock.advance(60);
        QCOMPARE(clock.wallNow(), wall.addDays(-3).addSecs(60));
    }

    void coroutineSleepFollowsVirtualTime()
    {
        VirtualClock clock;
        QStringList steps;
        // The closure needs a name that outlives the coroutine: the body reads its captures
        // through the closure, and a temporary would be gone after the first suspension.
        auto task = [&]() -> QCoro::Task<> {
            steps << "start";
            co_await platform::sleepFor(clock, 3.0);
            steps << "after 3";
            co_await platform::sleepFor(clock, 0.2);
            steps << "after 3.2";
        };
        auto running = task();
        // The task starts eagerly and runs up to its first sleep without any advance.
        QCOMPARE(steps, QStringList{"start"});
        clock.advance(2.9);
        QCOMPARE(steps, QStringList{"start"});
        clock.advance(0.1);
        QCOMPARE(steps, (QStringList{"start", "after 3"}));
        clock.advance(0.2);
        QCOMPARE(steps.last(), QStringLiteral("after 3.2"));
    }

    void workerResultsAndErrorsResumeOnTheMainThread()
    {
        VirtualClock clock;
        const auto mainThread = std::this_thread::get_id();
        std::thread::id workerThread;
        std::thread::id resumedOn;
        int value = 0;
        QString error;
        auto task = [&]() -> QCoro::Task<> {
            value = co_await platform::onWorker(clock, [&] {
                workerThread = std::this_thread::get_id();
                return 42;
            });
            resumedOn = std::this_thread::get_id();
            try {
                // An exception thrown on the worker has to come out of the co_await, where the
                // coroutine can catch it like one of its own.
                co_await platform::onWorker(clock, []() -> int { throw std::runtime_error("decode failed"); });
            } catch (const std::runtime_error& e) {
                error = QString::fromUtf8(e.what());
            }
        };
        auto running = task();
        // The worker runs in real time, so advancing virtual time alone would not bring its
        // result. The error is written last, so waiting for it covers the first call as well.
        QVERIFY(clock.runUntil([&] { return !error.isEmpty(); }));
        QCOMPARE(value, 42);
        QVERIFY(workerThread != mainThread);
        QCOMPARE(resumedOn, mainThread);
        QCOMPARE(error, QStringLiteral("decode failed"));
    }

    void virtualInfiniteDelayNeverComes()
    {
        VirtualClock clock;
        int fired = 0;
        clock.after(kInfinity, [&] { ++fired; });
        clock.every(kInfinity, [&] { ++fired; });
        // The weight of 100 tells the callbacks apart: a total of exactly 100 means that the NaN
        // delay ran once and neither infinite one ran. A NaN delay thus counts as due instead of
        // being lost.
        clock.after(std::numeric_limits<double>::quiet_NaN(), [&] { fired += 100; });
        clock.advance(1e9);
        QCOMPARE(fired, 100);
    }

    void qtPostIsSafeFromAnyThreadAndKeepsEachThreadsOrder()
    {
        platform::QtClock clock;
        const auto mainThread = std::this_thread::get_id();
        // Needs no lock: the posting threads only post, and the callbacks that touch these locals
        // run on the main thread, as allOnMain checks.
        std::map<int, std::vector<int>> seen;
        int total = 0;
        bool allOnMain = true;
        constexpr int kThreads = 4;
        constexpr int kPosts = 250;
        std::vector<std::thread> posters;
        for (int t = 0; t < kThreads; ++t) {
            posters.emplace_back([&, t] {
                for (int i = 0; i < kPosts; ++i) {
                    clock.post([&, t, i] {
                        allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                        seen[t].push_back(i);
                        ++total;
                    });
                }
            });
        }
        // Joining does not run the event loop, so all 1000 callbacks are queued before the first
        // one runs.
        for (auto& poster : posters) {
            poster.join();
        }
        QTRY_COMPARE_WITH_TIMEOUT(total, kThreads * kPosts, 10000);
        QVERIFY(allOnMain);
        for (const auto& [thread, order] : seen) {
            // Order is promised within one posting thread only; callbacks of different threads may
            // interleave.
            QVERIFY2(std::is_sorted(order.begin(), order.end()), qPrintable(QString::number(thread)));
        }
    }

    void qtCancelledAndFiredTimers()
    {
        platform::QtClock clock;
        int cancelledOneShot = 0;
        int cancelledRepeating = 0;
        int fired = 0;
        auto oneShot = clock.after(0.01, [&] { ++cancelledOneShot; });
        auto repeating = clock.every(0.01, [&] { ++cancelledRepeating; });
        oneShot.cancel();
        repeating.cancel();
        auto fires = clock.after(0.02, [&] { ++fired; });
        // Starts as true so that the check at the end fails unless the callback ran and found its
        // handle already inactive: a one-shot is over before its work begins.
        bool activeWhileRunning = true;
        platform::TimerHandle selfCancelling;
        int ticks = 0;
        selfCancelling = clock.every(0.005, [&] {
            if (++ticks == 3) {
                selfCancelling.cancel();
            }
        });
        platform::TimerHandle watched;
        watched = clock.after(0.01, [&] { activeWhileRunning = watched.isActive(); });
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 3, 10000);
        // Leaves time for a cancelled timer or a fourth 5 ms tick to show up; without it the
        // counts would be read too soon to prove anything.
        QTest::qWait(100);
        QCOMPARE(cancelledOneShot, 0);
        QCOMPARE(cancelledRepeating, 0);
        QCOMPARE(fired, 1);
        QCOMPARE(ticks, 3);
        QVERIFY(!fires.isActive());
        QVERIFY(!activeWhileRunning);
        QVERIFY(!watched.isActive());
        QVERIFY(!selfCancelling.isActive());
    }

    void qtInfiniteDelayNeverComes()
    {
        platform::QtClock clock;
        int fired = 0;
        auto once = clock.after(kInfinity, [&] { ++fired; });
        auto repeating = clock.every(kInfinity, [&] { ++fired; });
        QTest::qWait(150);
        QCOMPARE(fired, 0);
        // An infinite wait is still a wait: the handles stay active although nothing will fire.
        QVERIFY(once.isActive());
        QVERIFY(repeating.isActive());
    }

    void qtLongWaitsAreMadeOfSeveralTimersAndNeverComeEarly()
    {
        // Waits longer than one Qt timer may hold: here a longest timer of 40 ms stands in for
        // the 24.8 days of int milliseconds.
        platform::QtClock clock(0.04);
        const double start = clock.monotonicNow();
        double oneShotAt = 0;
        std::vector<double> ticks;
        // With 40 ms at most per timer, 0.25 s takes at least seven in a row and the 0.15 s
        // interval at least four.
        clock.after(0.25, [&] { oneShotAt = clock.monotonicNow() - start; });
        auto repeating = clock.every(0.15, [&] { ticks.push_back(clock.monotonicNow() - start); });
        QTRY_VERIFY_WITH_TIMEOUT(oneShotAt > 0 && ticks.size() >= 3, 10000);
        repeating.cancel();
        QVERIFY2(oneShotAt >= 0.25, qPrintable(QString::number(oneShotAt)));
        for (size_t k = 0; k < ticks.size(); ++k) {
            // Tick k is due at (k + 1) intervals: 0.15, 0.30, 0.45. Late is allowed, early is not.
            QVERIFY2(ticks[k] >= 0.15 * double(k + 1), qPrintable(QString::number(ticks[k])));
        }
    }

    // Qt wakes coarse timers up to 5% early, and whole milliseconds cut the fraction below one;
    // a watchdog that checks how long it waited would find its wait too short. Waits of a few
    // seconds, one-shot and repeating, each measured from the moment it was armed.
    void qtTimersOfSecondsNeverFireEarly()
    {
        platform::QtClock clock;
        const std::vector<double> waits{2.0, 2.15, 2.4, 2.65, 2.9, 3.1, 3.35, 3.6};
        // Zero stands for "not fired yet", which the wait below relies on.
        std::vector<double> waited(waits.size(), 0);
        for (size_t i = 0; i < waits.size(); ++i) {
            const double armed = clock.monotonicNow();
            clock.after(waits[i], [&, i, armed] { waited[i] = clock.monotonicNow() - armed; });
        }
        const double repeatingArmed = clock.monotonicNow();
        std::vector<double> ticks;
        auto repeating = clock.every(2.05, [&] { ticks.push_back(clock.monotonicNow() - repeatingArmed); });
        // The waits run side by side, so the test takes about as long as two repeating ticks, 4.1
        // s, not the sum of them all. Waking 5% early would turn the 3.6 s wait into 3.42 s and
        // fail.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 2 && std::all_of(waited.begin(), waited.end(),
                                                                   [](double w) { return w > 0; }),
                                 20000);
        repeating.cancel();
        for (size_t i = 0; i < waits.size(); ++i) {
            QVERIFY2(waited[i] >= waits[i], qPrintable(QStringLiteral("%1 s after %2 s").arg(waited[i]).arg(waits[i])));
        }
        for (size_t k = 0; k < ticks.size(); ++k) {
            QVERIFY2(ticks[k] >= 2.05 * double(k + 1), qPrintable(QString::number(ticks[k])));
        }
    }

    // Ticks that run late, and one that misses whole intervals, leave the schedule as it was:
    // each deadline is the one before plus the interval, never earlier, and missed intervals
    // are skipped, not run in a burst. The clock's time is the test's and moves only when a
    // step says; each step waits until the timer has looked at the new time.
    void qtRepeatingTimerKeepsItsScheduleAfterLateTicks()
    {
        double now = 100.0;
        int reads = 0;
        platform::QtClock clock(platform::QtClock::kLongestTimerSeconds, [&] {
            ++reads;
            return now;
        });
        // A power of two, so the deadlines 100 + k/32 are exact in binary and a step can land
        // right on one without rounding.
        constexpr double interval = 1.0 / 32;
        std::vector<double> ticks;
        auto timer = clock.every(interval, [&] { ticks.push_back(now); });
        // Here ticks is the running total expected after the step, not what the step adds.
        struct Step {
            double at;
            size_t ticks;
            const char* what;
        };
        // The deadlines are 100.03125, 100.0625, 100.09375, 100.125, 100.15625, 100.1875 and
        // 100.21875. The step to 100.2 passes the fourth to sixth at once and gets a single tick,
        // and the seventh stays where it was.
        const Step steps[] = {
            {100.03, 0, "just before the first deadline, 100.03125"},
            {100.03125, 1, "the first on time"},
            {100.07, 2, "the second, due at 100.0625, late"},
            {100.09, 2, "before the third"},
            {100.09375, 3, "the third on its schedule, not an interval after the late tick"},
            {100.2, 4, "three deadlines gone by: one tick"},
            {100.218, 4, "before the first deadline after the long wait, 100.21875"},
            {100.21875, 5, "that deadline"},
        };
        for (const Step& step : steps) {
            now = step.at;
            // Taken after the time is set and before the event loop runs again, so a higher count
            // means that the clock has read the new time.
            const int before = reads;
            QTRY_VERIFY_WITH_TIMEOUT(reads > before, 10000);
            QVERIFY2(ticks.size() == step.ticks, step.what);
        }
        QCOMPARE(ticks, (std::vector<double>{100.03125, 100.07, 100.09375, 100.2, 100.21875}));
        timer.cancel();
    }

    void serialExecutorRunsJobsInOrderOnOneThread()
    {
        platform::SerialExecutor executor(QStringLiteral("com.orvendale.kib.test-queue"));
        std::vector<int> order;
        std::set<std::thread::id> threads;
        for (int i = 0; i < 100; ++i) {
            executor.submit([&, i] {
                order.push_back(i);
                threads.insert(std::this_thread::get_id());
            });
        }
        // The jobs write to the containers from the executor's thread without a lock, so the test
        // may read them only once the queue is idle.
        executor.waitIdle();
        QCOMPARE(order.size(), size_t(100));
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QCOMPARE(threads.size(), size_t(1));
        QVERIFY(*threads.begin() != std::this_thread::get_id());
    }
};

// Supplies the event loop that the Qt timers need, without requiring a display.
QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
