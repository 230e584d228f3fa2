/*
 * Tests the launch-at-login row against a scripted login item that stands in for the desktop's
 * own. The item holds a current status and swaps in a preset one when asked to register or
 * unregister, so a data row decides what the desktop reports after a click. The checks then
 * compare the checkbox, the label and the toggle's enabled() and message() with that report, and
 * the recorded calls with the single request a click may cause. A last test builds two rows in
 * turn over one item, to see that a new row takes its state from the item.
 */
#include "windows/LaunchAtLoginToggle.h"

#include <QCheckBox>
#include <QLabel>
#include <QtTest>

#include <memory>

using Status = platform::LoginItem::Status;

namespace {

// A login item whose answers the test scripts: the status after a register or unregister, and
// an error of the change.
class ScriptedLoginItem final : public platform::LoginItem {
public:
    Status status() override
    {
        ++reads;
        return current;
    }
    std::optional<QString> registerItem() override
    {
        calls << QStringLiteral("register");
        // The status moves to the preset one even when a failure is returned. A change that fails
        // is therefore scripted by presetting the status it had before, as the "on fails" row does
        // with notRegistered.
        current = afterRegister;
        return failure;
    }
    std::optional<QString> unregisterItem() override
    {
        calls << QStringLiteral("unregister");
        current = afterUnregister;
        return failure;
    }

    Status current = Status::notRegistered;
    Status afterRegister = Status::enabled;
    Status afterUnregister = Status::notRegistered;
    std::optional<QString> failure;
    // Only requests for a change are recorded, in order; a read of the status leaves the list
    // alone. An empty list means the row asked for no change.
    QStringList calls;
    int reads = 0;
};

struct Toggle {
    // Members are initialised in the order of their declaration, so toggle has to stay first: the
    // two views are fetched from it. They are also destroyed before it.
    explicit Toggle(ScriptedLoginItem& item) : toggle(item), checkbox(toggle.toggle()), label(toggle.messageLabel()) {}
    LaunchAtLoginToggle toggle;
    // The two views belong to whoever lays them out; here, the test.
    std::unique_ptr<QCheckBox> checkbox;
    std::unique_ptr<QLabel> label;
};

}  // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT

private slots:
    void statusTexts_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("not registered") << Status::notRegistered << "Sorbelin will not open at login.";
        QTest::newRow("enabled") << Status::enabled << "Opens when you log in.";
        QTest::newRow("requires approval") << Status::requiresApproval
                                           << "Allow Sorbelin in your desktop's autostart settings.";
        QTest::newRow("not found") << Status::notFound << "Sorbelin has to be installed before it can open at login.";
        // 42 is none of the four statuses above, so this row reaches the text for a value that the
        // toggle does not know.
        QTest::newRow("any other value") << Status(42) << "Login item status is unavailable.";
    }
    void statusTexts()
    {
        QFETCH(Status, status);
        QFETCH(QString, text);
        QCOMPARE(LaunchAtLoginToggle::statusText(status), text);
    }

    void theSwitchShowsWhatTheDesktopReports_data()
    {
        QTest::addColumn<Status>("before");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<Status>("after");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("message");
        QTest::newRow("on") << Status::notRegistered << true << Status::enabled << "" << true << "Opens when you log in.";
        // Registering without an error is not enough to turn the switch on: only the status
        // enabled counts, so it falls back to off here.
        QTest::newRow("on, but it needs approval") << Status::notRegistered << true << Status::requiresApproval << ""
                                                  << false
                                                  << "Allow Sorbelin in your desktop's autostart settings.";
        QTest::newRow("on, but the program is not found") << Status::notRegistered << true << Status::notFound << ""
                                                          << false
                                                          << "Sorbelin has to be installed before it can open at login.";
        QTest::newRow("on fails") << Status::notRegistered << true << Status::notRegistered
                                  << "The login item could not be saved: disk full" << false
                                  << "The login item could not be saved: disk full";
        QTest::newRow("off") << Status::enabled << false << Status::notRegistered << "" << false
                             << "Sorbelin will not open at login.";
        QTest::newRow("off fails and stays on") << Status::enabled << false << Status::enabled
                                                << "The login item could not be removed: denied" << true
                                                << "The login item could not be removed: denied";
    }
    void theSwitchShowsWhatTheDesktopReports()
    {
        QFETCH(Status, before);
        QFETCH(bool, requested);
        QFETCH(Status, after);
        QFETCH(QString, failure);
        QFETCH(bool, on);
        QFETCH(QString, message);
        ScriptedLoginItem item;
        item.current = before;
        // One click asks for one change, so the same status can serve both directions.
        item.afterRegister = item.afterUnregister = after;
        // A data column holds a plain QString, so an empty one stands for no failure; the optional
        // then stays without a value.
        if (!failure.isEmpty()) {
            item.failure = failure;
        }
        Toggle t(item);
        QCOMPARE(t.checkbox->isChecked(), before == Status::enabled);
        QCOMPARE(t.checkbox->text(), QStringLiteral("Launch at login"));

        // click() flips the state checked above. The row's requested value is not applied
        // anywhere; it has to be the opposite of before and only names the expected call.
        t.checkbox->click();  // the user moves the switch
        // The whole list is compared, so a second call fails too. When "on fails" puts the
        // checkbox back to off, that correction must not itself ask to unregister.
        QCOMPARE(item.calls, QStringList{requested ? "register" : "unregister"});
        QCOMPARE(t.toggle.enabled(), on);
        QCOMPARE(t.checkbox->isChecked(), on);
        QCOMPARE(t.toggle.message(), message);
        QCOMPARE(t.label->text(), message);
    }

    void aNewRowReadsTheStatusAgain()
    {
        ScriptedLoginItem item;
        {
            Toggle first(item);
            QVERIFY(!first.checkbox->isChecked());
        }
        item.current = Status::enabled;  // changed in the desktop's settings meanwhile
        Toggle second(item);
        QVERIFY(second.checkbox->isChecked());
        QCOMPARE(second.label->text(), QStringLiteral("Opens when you log in."));
        // Building a row only reads: neither of the two rows may have registered or unregistered
        // anything.
        QVERIFY(item.calls.isEmpty());
    }
};

QTEST_MAIN(TestLaunchAtLogin)
#include "test_launch_at_login.moc"
