/*
 * Runs HotkeyMonitor against a recording hot key service and a virtual clock, so registrations can
 * be inspected and queued work runs on demand. Chords go in through the setters, which turn them
 * into grabs and register them. Events go in through deliver() and reach the callbacks when
 * clock.runPending() is called, so a test that expects a callback must call both, in that order.
 * The callbacks append a word to a shared list, which shows what fired and in which order.
 */
#include "input/HotkeyMonitor.h"
#include "RecordingHotKeys.h"
#include "VirtualClock.h"

#include <QtTest>

namespace {

constexpr quint32 spaceKeysym = 0x20;
constexpr quint32 escapeKeysym = 0xff1b;
const HotkeyChord optionSpace = HotkeyChord::optionSpace();
const HotkeyChord controlOptionSpace = HotkeyChord::controlOptionSpace();
const HotkeyChord commandD{2, HotkeyChord::command};

// The clock and the service are declared before the monitor because members are built in that
// order and the monitor is constructed from both. The callbacks capture this, so a Fixture must
// stay where it was built and not be copied or moved.
struct Fixture {
    VirtualClock clock;
    RecordingHotKeys hotKeys;
    HotkeyMonitor monitor{hotKeys, clock};
    QStringList fired;

    Fixture()
    {
        monitor.onToggle = [this] { fired << "toggle"; };
        monitor.onCancel = [this] { fired << "cancel"; };
        monitor.onHoldDown = [this] { fired << "holdDown"; };
        monitor.onHoldUp = [this] { fired << "holdUp"; };
    }
    // Marks a chord as taken by another program, so registering it afterwards fails. The grab is
    // dereferenced without a check, so the chord's key must have a keysym; key code 10, for
    // example, has none.
    void refuse(const HotkeyChord& chord)
    {
        const auto grab = hotKeyGrabForChord(chord);
        hotKeys.ownedElsewhere.insert({grab->keysym, grab->modifiers});
    }
};

}  // namespace

class TestHotkeyMonitor : public QObject {
    Q_OBJECT

private slots:
    void chordsBecomeGrabs_data()
    {
        QTest::addColumn<HotkeyChord>("chord");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint32>("modifiers");
        using namespace platform::hotkeymods;
        QTest::newRow("option space") << optionSpace << spaceKeysym << alt;
        QTest::newRow("control option space") << controlOptionSpace << spaceKeysym << (control | alt);
        // The keysym is that of the unshifted letter, 0x64 for d. Shift is carried in the
        // modifiers and not in the keysym.
        QTest::newRow("command is super") << commandD << 0x64u << super;
        QTest::newRow("shift escape") << HotkeyChord{53, HotkeyChord::shift} << escapeKeysym << shift;
        // Conversion doesn't ask for a modifier. Whether a bare key is allowed is decided by the
        // setter for its role.
        QTest::newRow("F5 alone") << HotkeyChord{96, 0} << 0xffc2u << 0u;
    }

    void chordsBecomeGrabs()
    {
        QFETCH(HotkeyChord, chord);
        QFETCH(quint32, keysym);
        QFETCH(quint32, modifiers);
        const auto grab = hotKeyGrabForChord(chord);
        QVERIFY(grab);
        QCOMPARE(grab->keysym, keysym);
        QCOMPARE(grab->modifiers, modifiers);
        QVERIFY(!hotKeyGrabForChord(HotkeyChord{10, HotkeyChord::option}));  // no such key on a PC
    }

    void toggleRegistration()
    {
        Fixture f;
        QVERIFY(f.monitor.setToggle(optionSpace));
        QVERIFY(f.monitor.installed());
        const auto firstRef = f.monitor.toggleRef();
        QVERIFY(firstRef);

        // The same chord again keeps the live registration untouched.
        f.hotKeys.calls.clear();
        QVERIFY(f.monitor.setToggle(optionSpace));
        QCOMPARE(f.hotKeys.calls, QStringList());
        QCOMPARE(f.monitor.toggleRef(), firstRef);

        // A new chord is registered before the old one is released.
        QVERIFY(f.monitor.setToggle(controlOptionSpace));
        // The list was cleared before the call that changed nothing, so these two entries belong
        // to the change of chord alone: first a registration under identifier 1, then the release
        // of the first reference.
        QCOMPARE(f.hotKeys.calls.size(), 2);
        QVERIFY(f.hotKeys.calls[0].startsWith("register 1"));
        QCOMPARE(f.hotKeys.calls[1], QStringLiteral("unregister %1").arg(*firstRef));
        QCOMPARE(f.monitor.chord(), controlOptionSpace);
    }

    // Because the new chord is registered before the old one is released, a refusal leaves the
    // user with a working toggle. The event at the end shows that the old registration still leads
    // to the callback.
    void toggleOwnedElsewhereKeepsTheOldChord()
    {
        Fixture f;
        QVERIFY(f.monitor.setToggle(optionSpace));
        f.refuse(commandD);
        QVERIFY(!f.monitor.setToggle(commandD));
        QCOMPARE(f.monitor.chord(), optionSpace);
        QVERIFY(f.hotKeys.isLive(HotkeyMonitor::toggleIdentifier));
        QVERIFY(f.hotKeys.deliver({HotkeyMonitor::toggleIdentifier, false}));
        f.clock.runPending();
        QCOMPARE(f.fired, QStringList{"toggle"});
    }

    void invalidChordsAreRefusedWithoutRegistering_data()
    {
        QTest::addColumn<HotkeyChord>("chord");
        QTest::newRow("no modifier") << HotkeyChord{49, 0};
        QTest::newRow("caps lock bit") << HotkeyChord{49, 0x400};
        QTest::newRow("modifier key") << HotkeyChord{58, HotkeyChord::command};
    }

    void invalidChordsAreRefusedWithoutRegistering()
    {
        QFETCH(HotkeyChord, chord);
        Fixture f;
        QVERIFY(!f.monitor.setToggle(chord));
        QVERIFY(!f.monitor.installed());
        // An invalid chord is turned down before the service is asked, so not even a failed
        // registration is recorded.
        QVERIFY(f.hotKeys.calls.isEmpty());

        QVERIFY(f.monitor.setHold(commandD));
        // Hold behaves differently from toggle. The old registration is released even though the
        // new chord is refused, so no hold key is live, while holdChord() still returns the last
        // accepted chord.
        QVERIFY(!f.monitor.setHold(chord));
        QVERIFY(!f.monitor.holdRef());
        QVERIFY(!f.hotKeys.isLive(HotkeyMonitor::holdIdentifier));  // the old one is gone too
        QCOMPARE(f.monitor.holdChord(), std::optional(commandD));
    }

    void reRegisterAfterUnregister()
    {
        Fixture f;
        QVERIFY(f.monitor.setToggle(optionSpace));
        QVERIFY(f.monitor.setHold(commandD));
        // Only the registrations go; both chords are remembered so that they can be set again
        // later.
        f.monitor.unregisterToggleAndHold();
        QVERIFY(f.hotKeys.live().empty());
        QCOMPARE(f.monitor.chord(), optionSpace);
        QCOMPARE(f.monitor.holdChord(), std::optional(commandD));
        // The chord equals the remembered one, yet it must be registered anew. The shortcut for an
        // unchanged chord may apply only while a registration is live.
        QVERIFY(f.monitor.setToggle(optionSpace));
        QVERIFY(f.hotKeys.isLive(HotkeyMonitor::toggleIdentifier));
        QVERIFY(f.monitor.setHold(f.monitor.holdChord()));
        QVERIFY(f.hotKeys.isLive(HotkeyMonitor::holdIdentifier));
    }

    void holdRegistration()
    {
        Fixture f;
        // Asking for no hold key succeeds without touching the service.
        QVERIFY(f.monitor.setHold(std::nullopt));
        QVERIFY(f.hotKeys.calls.isEmpty());
        QVERIFY(f.monitor.setHold(commandD));
        QCOMPARE(f.monitor.holdChord(), std::optional(commandD));
        f.refuse(controlOptionSpace);
        QVERIFY(!f.monitor.setHold(controlOptionSpace));
        QVERIFY(!f.monitor.holdRef());
        QCOMPARE(f.monitor.holdChord(), std::optional(commandD));
        // Passing nullopt also forgets the remembered chord, which a failed registration does not
        // do.
        QVERIFY(f.monitor.setHold(std::nullopt));
        QCOMPARE(f.monitor.holdChord(), std::nullopt);
    }

    void cancelRegistration_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<HotkeyChord>("chord");
        QTest::addColumn<bool>("registered");
        QTest::newRow("escape alone") << true << HotkeyChord::escape() << true;
        QTest::newRow("F5 alone") << true << HotkeyChord{96, 0} << true;
        QTest::newRow("space alone") << true << HotkeyChord{49, 0} << false;
        // An inactive cancel returns false and registers nothing, even for a valid chord, so false
        // doesn't always mean that something went wrong.
        QTest::newRow("not active") << false << HotkeyChord::escape() << false;
    }

    void cancelRegistration()
    {
        QFETCH(bool, active);
        QFETCH(HotkeyChord, chord);
        QFETCH(bool, registered);
        Fixture f;
        // Shift+Escape is registered first so that each row starts with something to release. That
        // chord has to go whether or not the new one is registered.
        QVERIFY(f.monitor.setCancel(true, HotkeyChord{53, HotkeyChord::shift}));
        QCOMPARE(f.monitor.setCancel(active, chord), registered);
        QCOMPARE(f.monitor.cancelRegistered(), registered);
        QCOMPARE(f.hotKeys.live().size(), size_t(registered ? 1 : 0));  // the earlier one is released
        // In the rows that expect no registration, this runs with nothing registered and must
        // change nothing.
        f.monitor.unregisterCancel();
        QVERIFY(!f.monitor.cancelRegistered());
        QVERIFY(f.hotKeys.live().empty());
    }

    void cancelOwnedElsewhere()
    {
        Fixture f;
        f.refuse(HotkeyChord::escape());
        QVERIFY(!f.monitor.setCancel(true, HotkeyChord::escape()));
        QVERIFY(!f.monitor.cancelRegistered());
    }

    // A failed handler installation is retried by the next setter that needs it. Here setToggle
    // fails, setCancel succeeds and setHold finds the handler in place, which makes two attempts
    // and not three.
    void failedInstallIsTriedAgain()
    {
        Fixture f;
        f.hotKeys.installSucceeds = false;
        f.monitor.setToggle(optionSpace);
        QVERIFY(!f.monitor.installed());
        f.hotKeys.installSucceeds = true;
        f.monitor.setCancel(true, HotkeyChord::escape());
        QVERIFY(f.monitor.installed());
        f.monitor.setHold(commandD);
        QCOMPARE(f.hotKeys.installCalls, 2);
    }

    // Identifier 1 is the toggle, 2 cancel and 3 hold. Hold reacts to press and release, the
    // others to the press alone. An unknown or absent identifier is treated as the toggle, and its
    // release is ignored in the same way.
    void dispatch_data()
    {
        QTest::addColumn<int>("identifier");  // -1: the event names none
        QTest::addColumn<bool>("released");
        QTest::addColumn<QString>("fired");
        QTest::newRow("toggle press") << 1 << false << "toggle";
        QTest::newRow("toggle release ignored") << 1 << true << "";
        QTest::newRow("cancel press") << 2 << false << "cancel";
        QTest::newRow("cancel release ignored") << 2 << true << "";
        QTest::newRow("hold press") << 3 << false << "holdDown";
        QTest::newRow("hold release") << 3 << true << "holdUp";
        QTest::newRow("unknown identifier is the toggle") << 7 << false << "toggle";
        QTest::newRow("unreadable identifier is the toggle") << -1 << false << "toggle";
        QTest::newRow("unreadable release ignored") << -1 << true << "";
    }

    void dispatch()
    {
        QFETCH(int, identifier);
        QFETCH(bool, released);
        QFETCH(QString, fired);
        Fixture f;
        f.monitor.setToggle(optionSpace);
        platform::HotKeyEvent event;
        // For -1 the identifier is left unset, which is how an event that names no hot key
        // arrives.
        if (identifier >= 0) {
            event.identifier = quint32(identifier);
        }
        event.released = released;
        f.hotKeys.deliver(event);
        // Never inside the handler: only on the next turn of the main queue.
        QVERIFY(f.fired.isEmpty());
        f.clock.runPending();
        QCOMPARE(f.fired.join(","), fired);
    }

    // The callback is looked up when the queued work runs, not when the event arrives. Replacing
    // it between deliver() and runPending() therefore sends the waiting event to the new one.
    void callbacksAreReadAtDispatch()
    {
        Fixture f;
        f.monitor.setToggle(optionSpace);
        f.hotKeys.deliver({HotkeyMonitor::toggleIdentifier, false});
        f.monitor.onToggle = [&f] { f.fired << "replaced"; };
        f.clock.runPending();
        QCOMPARE(f.fired, QStringList{"replaced"});
        f.monitor.onToggle = nullptr;
        f.hotKeys.deliver({HotkeyMonitor::toggleIdentifier, false});
        f.clock.runPending();  // an unset callback is skipped
        QCOMPARE(f.fired, QStringList{"replaced"});
    }
};

// No display is needed, since the hot key service is a recording one and the guiless main starts
// only a core application.
QTEST_GUILESS_MAIN(TestHotkeyMonitor)
#include "test_hotkey_monitor.moc"
