// Work off the main thread is counted until it has let go of what it reaches, whichever way it
// was handed over, and the end of the application stops what can be stopped.

#include "platform/Async.h"
#include "platform/BackgroundWork.h"
#include "platform/NamedThread.h"
#include "platform/SerialExecutor.h"

#include "RecordingSpeechPackage.h"
#include "VirtualClock.h"

#include <QCoroTask>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

using platform::BackgroundWork;

namespace {

using namespace std::chrono_literals;

// Records how much work was still counted when it went: a piece's captures (a pipeline, a
// take's audio) must go while it still counts.
struct CountedAtDestruction {
    std::shared_ptr<std::atomic<int>> seen;
    ~CountedAtDestruction()
    {
        if (seen) {
            seen->store(int(BackgroundWork::running()));
        }
    }
};

}  // namespace

class TestBackgroundWork : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { BackgroundWork::resetForTests(); }

    void workCountsUntilItHasLetGoOfWhatItHolds_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("a thread of its own") << "thread";
        QTest::newRow("a serial executor") << "executor";
        QTest::newRow("a pool worker awaited by a coroutine") << "pool";
    }

    void workCountsUntilItHasLetGoOfWhatItHolds()
    {
        QFETCH(QString, way);
        QVERIFY(BackgroundWork::waitForAll(5s));
        auto gate = std::make_shared<TestGate>();
        auto seen = std::make_shared<std::atomic<int>>(-1);
        auto body = [gate, held = std::make_shared<CountedAtDestruction>(CountedAtDestruction{seen})] {
            gate->pass();
            return 0;
        };
        VirtualClock clock;
        std::unique_ptr<platform::SerialExecutor> executor;
        bool resumed = false;
        if (way == "thread") {
            platform::NamedThread::detach(QStringLiteral("test-work"), [body = std::move(body)] { body(); });
        } else if (way == "executor") {
            executor = std::make_unique<platform::SerialExecutor>(QStringLiteral("test-executor"));
            executor->submit([body = std::move(body)] { body(); });
        } else {
            [](VirtualClock& clock, auto body, bool& resumed) -> QCoro::Task<void> {
                auto working = platform::onWorker(clock, std::move(body));
                co_await working;
                resumed = true;
            }(clock, std::move(body), resumed);
        }
        QVERIFY(gate->waitUntilReached());
        QCOMPARE(BackgroundWork::running(), std::size_t(1));
        QVERIFY(!BackgroundWork::waitForAll(50ms));

        gate->open();
        QVERIFY(BackgroundWork::waitForAll(10s));
        if (way == "pool") {
            // Its coroutine resumes on the main queue: the hold lasts until that is queued.
            QVERIFY(clock.runUntil([&] { return resumed; }));
        } else {
            QCOMPARE(seen->load(), 1);
        }
    }

    void theEndStopsWhatRunsAndWhatComesLater()
    {
        int stoppedWhileRunning = 0;
        int stoppedAfterItEnded = 0;
        int stoppedWhenHeldLate = 0;
        BackgroundWork::Hold running([&] { ++stoppedWhileRunning; });
        BackgroundWork::Hold ended([&] { ++stoppedAfterItEnded; });
        ended.release();
        QVERIFY(!BackgroundWork::ending());

        BackgroundWork::end();
        QVERIFY(BackgroundWork::ending());
        QCOMPARE(stoppedWhileRunning, 1);
        QCOMPARE(stoppedAfterItEnded, 0);
        BackgroundWork::Hold late([&] { ++stoppedWhenHeldLate; });
        QCOMPARE(stoppedWhenHeldLate, 1);
        // Each piece is asked once, however often the end comes.
        BackgroundWork::end();
        QCOMPARE(stoppedWhileRunning, 1);
    }

    // The quit lets the main loop end only once the work is done and what it handed back to
    // the main queue has run, and not later than its limit when a piece does not end.
    void theQuitWaitsForTheWorkAndWhatItHandsBack_data()
    {
        QTest::addColumn<bool>("pieceEnds");
        QTest::newRow("a piece that stops when asked") << true;
        QTest::newRow("a piece that does not end") << false;
    }

    void theQuitWaitsForTheWorkAndWhatItHandsBack()
    {
        QFETCH(bool, pieceEnds);
        VirtualClock clock;
        auto gate = std::make_shared<TestGate>();
        bool handedBack = false;
        platform::CancelFlag stop;
        platform::NamedThread::detach(
            QStringLiteral("test-work"),
            [gate, &clock, &handedBack, stop, pieceEnds] {
                gate->pass(pieceEnds ? &stop : nullptr);
                clock.post([&handedBack] { handedBack = true; });
            },
            [stop] { stop.cancel(); });
        QVERIFY(gate->waitUntilReached());
        auto openGate = qScopeGuard([&] {
            gate->open();
            QVERIFY(BackgroundWork::waitForAll(10s));
            clock.runPending();
        });

        bool loopLetEnd = false;
        bool handedBackFirst = false;
        BackgroundWork::endThen(clock, 0.3, [&] {
            loopLetEnd = true;
            handedBackFirst = handedBack;
        });
        // Its looks come on the clock's timers, the pieces' ends in real time.
        for (int step = 0; step < 2000 && !loopLetEnd; ++step) {
            clock.advance(0.01);
            clock.runUntil([&] { return loopLetEnd; }, 0.005);
        }
        QVERIFY(loopLetEnd);
        QCOMPARE(handedBackFirst, pieceEnds);
        QCOMPARE(BackgroundWork::running(), std::size_t(pieceEnds ? 0 : 1));
    }
};

QTEST_GUILESS_MAIN(TestBackgroundWork)
#include "test_background_work.moc"
