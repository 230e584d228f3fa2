/*
 * Checks that a posted notification reaches its observers only once the test's main thread runs
 * the clock, and that a detached named thread carries its name. Each notification test builds its
 * own clock and center, registers observers, posts, then drives the clock. The thread test waits
 * in real time instead, polling a flag.
 */
#include "platform/NamedThread.h"
#include "platform/Notifications.h"
#include "VirtualClock.h"

#include <QtTest>

#include <pthread.h>
#include <thread>

class TestNotifications : public QObject {
    Q_OBJECT

private slots:
    void observersRunOnTheMainQueueAfterThePostInTheirOrder()
    {
        VirtualClock clock;
        platform::NotificationCenter center(clock);
        QStringList calls;
        center.observe("com.orvendale.kib.prepareForQuit", [&] { calls << "first"; });
        center.observe("com.orvendale.kib.recoverOnReopen", [&] { calls << "other name"; });
        center.observe("com.orvendale.kib.prepareForQuit", [&] { calls << "second"; });
        center.post("com.orvendale.kib.prepareForQuit");
        // Posting only queues the calls; an observer run inside post() would fail here.
        QVERIFY(calls.isEmpty());
        clock.runPending();
        QCOMPARE(calls, (QStringList{"first", "second"}));
    }

    void anObserverRemovedBeforeDeliveryIsNotCalled()
    {
        VirtualClock clock;
        platform::NotificationCenter center(clock);
        int calls = 0;
        const auto token = center.observe("n", [&] { ++calls; });
        center.post("n");
        // Removed while the first delivery is still pending; the second post below covers later
        // ones.
        center.removeObserver(token);
        clock.runPending();
        QCOMPARE(calls, 0);
        center.post("n");
        clock.runPending();
        QCOMPARE(calls, 0);
    }

    void aPostFromAnotherThreadIsDeliveredOnTheMainThread()
    {
        VirtualClock clock;
        platform::NotificationCenter center(clock);
        std::thread::id deliveredOn;
        center.observe("n", [&] { deliveredOn = std::this_thread::get_id(); });
        std::thread([&] { center.post("n"); }).join();
        // A default-constructed id stands for no thread, so any other value means the observer
        // ran.
        QVERIFY(clock.runUntil([&] { return deliveredOn != std::thread::id(); }));
        QCOMPARE(deliveredOn, std::this_thread::get_id());
    }

    void namedThreadKeepsTheFullNameAndGivesTheKernelItsTail()
    {
        const QString name = QStringLiteral("com.orvendale.kib.stats");
        QString fullName;
        // Linux limits a thread name to 15 characters plus the terminating null.
        QByteArray kernelName(16, '\0');
        std::atomic<bool> done = false;
        platform::NamedThread::detach(name, [&] {
            fullName = platform::NamedThread::currentName();
            pthread_getname_np(pthread_self(), kernelName.data(), kernelName.size());
            // Set last, so both names are written before the main thread reads them.
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
        QCOMPARE(fullName, name);
        // The full name has 23 characters; the last 15 remain.
        QCOMPARE(QByteArray(kernelName.constData()), QByteArray("ndale.kib.stats"));
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "test_notifications.moc"
