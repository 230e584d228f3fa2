#include "VirtualClock.h"
#include "platform/Async.h"
#include "platform/SerialExecutor.h"

#include <QCoroTask>
#include <QtTest>

#include <set>
#include <thread>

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
        clock.post([&] { ran << "posted"; });
        clock.advance(1.5);
        QCOMPARE(ran, (QStringList{"posted", "a@1"}));
        clock.advance(0.5);
        QCOMPARE(ran, (QStringList{"posted", "a@1", "b@2", "c@2"}));
    }

    void workRunsAtItsOwnDueTime()
    {
        VirtualClock clock;
        const double start = clock.monotonicNow();
        double seenAt = 0;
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
        QCOMPARE(clock.pendingCount(), 0);
    }

    void repeatingTimerFiresEachIntervalUntilCancelled()
    {
        VirtualClock clock;
        int ticks = 0;
        auto timer = clock.every(1.0 / 30.0, [&] { ++ticks; });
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
        clock.advance(60);
        QCOMPARE(clock.wallNow(), wall.addDays(-3).addSecs(60));
    }

    void coroutineSleepFollowsVirtualTime()
    {
        VirtualClock clock;
        QStringList steps;
        auto task = [&]() -> QCoro::Task<> {
            steps << "start";
            co_await platform::sleepFor(clock, 3.0);
            steps << "after 3";
            co_await platform::sleepFor(clock, 0.2);
            steps << "after 3.2";
        };
        auto running = task();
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
                co_await platform::onWorker(clock, []() -> int { throw std::runtime_error("decode failed"); });
            } catch (const std::runtime_error& e) {
                error = QString::fromUtf8(e.what());
            }
        };
        auto running = task();
        QVERIFY(clock.runUntil([&] { return !error.isEmpty(); }));
        QCOMPARE(value, 42);
        QVERIFY(workerThread != mainThread);
        QCOMPARE(resumedOn, mainThread);
        QCOMPARE(error, QStringLiteral("decode failed"));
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
        executor.waitIdle();
        QCOMPARE(order.size(), size_t(100));
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QCOMPARE(threads.size(), size_t(1));
        QVERIFY(*threads.begin() != std::this_thread::get_id());
    }
};

QTEST_GUILESS_MAIN(TestClock)
#include "test_clock.moc"
