/*
 * Exercises KibAppDelegate's answers to termination, reopening and finished launch, with its hooks
 * replaced by counters and a stored pointer. Hooks take effect during the delegate call, while
 * observed notifications arrive only when the virtual clock runs its pending work, so a test can
 * check the state before and after that step. The real fallback thread would end the test runner,
 * so that case starts this same executable again, and an environment variable makes main take the
 * child's role.
 */
#include "app/KibAppDelegate.h"
#include "platform/Notifications.h"
#include "platform/UserDefaults.h"
#include "VirtualClock.h"

#include <QtTest>

namespace {

// Sets the test-runner variables of one case and puts the process's own back afterwards.
class ScopedEnvironment {
public:
    // Every listed variable is saved and cleared before the requested ones are set, so a case sees
    // the same environment whatever runs it. Only the names listed below are restored, so a case
    // should pass no others.
    explicit ScopedEnvironment(const QStringList& present)
    {
        for (const char* name : names) {
            saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qunsetenv(name);
        }
        for (const auto& name : present) {
            qputenv(name.toUtf8().constData(), "1");
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& entry : saved_) {
            // The flag tells a variable that was set but empty from one that was unset, since
            // qgetenv gives an empty array for both.
            entry.set ? qputenv(entry.name, entry.value) : qunsetenv(entry.name);
        }
    }

private:
    static constexpr const char* names[] = {"XCTestConfigurationFilePath", "XCTestBundlePath",
                                            "XCTestSessionIdentifier"};
    struct Entry {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<Entry> saved_;
};

// Members are built in declaration order: the clock before the center, and both the center and the
// defaults before the delegate that takes them. The hooks and observers capture this, so a fixture
// must stay where it was built.
struct Fixture {
    VirtualClock clock;
    platform::NotificationCenter center{clock};
    QStringList delivered;
    int fallbacks = 0;
    int windowRequests = 0;
    UpdateController* handedOver = nullptr;
    platform::MemoryUserDefaults defaults;
    KibAppDelegate delegate{center, defaults,
                            KibAppDelegate::Hooks{[this] { ++windowRequests; },
                                                  [this](UpdateController& updates) { handedOver = &updates; },
                                                  [this] { ++fallbacks; }}};

    Fixture()
    {
        for (const auto& name : {KibAppDelegate::prepareForQuitNotification,
                                 KibAppDelegate::recoverOnReopenNotification}) {
            // The name is captured by value because the loop's reference points into a list that
            // is gone once the loop ends.
            center.observe(name, [this, name] { delivered << name; });
        }
    }
};

// Reads the names from Linux's /proc. A thread or process that ends meanwhile just drops out of
// the list, so callers poll.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            names << QString::fromUtf8(comm.readAll()).trimmed();
        }
    }
    return names;
}

}  // namespace

class TestAppDelegate : public QObject {
    Q_OBJECT

private slots:
    void terminateAnnouncesQuitAndStartsFallbackOutsideTests_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("fallbacks");
        QTest::newRow("no test runner") << QStringList{} << 1;
        // This variable alone does not count as a test run: the fallback still starts once,
        // whereas either path variable holds it back.
        QTest::newRow("session identifier alone") << QStringList{"XCTestSessionIdentifier"} << 1;
        QTest::newRow("configuration path") << QStringList{"XCTestConfigurationFilePath"} << 0;
        QTest::newRow("bundle path") << QStringList{"XCTestBundlePath"} << 0;
    }
    void terminateAnnouncesQuitAndStartsFallbackOutsideTests()
    {
        QFETCH(QStringList, environment);
        QFETCH(int, fallbacks);
        Fixture f;
        {
            ScopedEnvironment scoped(environment);
            QCOMPARE(f.delegate.applicationShouldTerminate(), KibAppDelegate::TerminateReply::now);
        }
        QCOMPARE(f.fallbacks, fallbacks);
        QVERIFY(f.delivered.isEmpty());  // observers run on the main queue, after the answer
        f.clock.runPending();
        QCOMPARE(f.delivered, QStringList{KibAppDelegate::prepareForQuitNotification});
        QCOMPARE(f.windowRequests, 0);
    }

    void reopenAnnouncesRecoveryAndAsksForTheMainWindow()
    {
        Fixture f;
        QCOMPARE(f.delegate.applicationShouldHandleReopen(), false);
        // The window request is made within the call, but the recovery notification waits for the
        // clock.
        QCOMPARE(f.windowRequests, 1);
        f.clock.runPending();
        QCOMPARE(f.delivered, QStringList{KibAppDelegate::recoverOnReopenNotification});
        QCOMPARE(f.fallbacks, 0);
    }

    void launchFinishedStartsUpdatesAndHandsThemToTheMainWindow()
    {
        Fixture f;
        f.defaults.setBool(UpdateController::kAutomaticChecksKey, false);
        QVERIFY(!f.handedOver);
        f.delegate.applicationDidFinishLaunching();
        QCOMPARE(f.handedOver, &f.delegate.updates());
        // Starting copies the choice into the updater's own key.
        QCOMPARE(f.defaults.object(UpdateController::kUpdaterAutomaticChecksKey), QVariant(false));
        QVERIFY(!f.delegate.updates().hasUpdater());
    }

    void fallbackThreadEndsTheProcessWithStatusZero()
    {
        // In a child process of our own (see main), since the fallback ends whatever process
        // runs it.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SORBELIN_FALLBACK_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QElapsedTimer elapsed;
        elapsed.start();
        // The kernel keeps the last 15 bytes of the thread's name.
        QTRY_VERIFY(threadNames(child.processId()).contains(QStringLiteral("b.quit-fallback")));
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        // Timing begins after the child has started, so the figure can fall short of its life but
        // not exceed it by the start-up; a child that quit at once would fail here.
        QVERIFY2(elapsed.elapsed() >= 1900, qPrintable(QString::number(elapsed.elapsed())));
    }
};

int main(int argc, char** argv)
{
    // Checked before any test is run, otherwise the child would run the whole suite and start
    // children of its own.
    if (qEnvironmentVariableIsSet("SORBELIN_FALLBACK_CHILD")) {
        KibAppDelegate::startQuitFallbackThread();
        // A termination that hangs: only the fallback can end this process.
        QThread::sleep(30);
        // Reached only if the fallback failed; the parent stops waiting well before the 30 seconds
        // are over, and 3 would fail its comparison with 0 anyway.
        return 3;
    }
    QCoreApplication app(argc, argv);
    TestAppDelegate test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_app_delegate.moc"
