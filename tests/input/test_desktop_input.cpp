// SORBELIN_DESKTOP_TEST: hot keys, the clipboard, keystrokes and the accessibility tree of a
// real X server, with a line-edit window of another process as the target.

#include "input/HotkeyMonitor.h"
#include "input/TextInserter.h"
#include "LineEditWindow.h"
#include "platform/linux/DesktopInput.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "TestDesktop.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QtTest>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xtest.h>

#include <memory>
#include <span>

namespace {

using platform::linux_::X11Session;

// Presses or releases a key as if typed, through XTest.
void fakeKey(KeySym keysym, bool down)
{
    const auto session = X11Session::current();
    const auto keycode = static_cast<xcb_keycode_t>(XKeysymToKeycode(session->display(), keysym));
    xcb_test_fake_input(session->connection(), down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
    xcb_flush(session->connection());
}

// The keys of a chord pressed in their order, or released in the reverse order.
void fakeChord(std::span<const KeySym> keys, bool down)
{
    if (down) {
        for (const KeySym key : keys) {
            fakeKey(key, true);
        }
        return;
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        fakeKey(*key, false);
    }
}

constexpr KeySym ctrlAltK[] = {XK_Control_L, XK_Alt_L, XK_k};
constexpr KeySym shiftF5[] = {XK_Shift_L, XK_F5};

}  // namespace

class TestDesktopInput : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<platform::QtClock> clock_;
    std::unique_ptr<platform::linux_::DesktopInput> desktop_;
    std::unique_ptr<TextInserter> inserter_;

    TextInserter::Services services()
    {
        return {*clock_,
                desktop_->workspace,
                desktop_->pasteboard,
                desktop_->keyEvents,
                desktop_->accessibility,
                desktop_->settings,
                &desktop_->accessibilityThread};
    }

    // Waits until the window's field is seen focused in its accessibility tree.
    bool waitForFocusedField(const LineEditWindow& window)
    {
        platform::RunningApplication app;
        app.pid = window.pid();
        return QTest::qWaitFor(
            [&] {
                auto task = inserter_->insertionContext(app);
                return QCoro::waitFor(task).focus == QLatin1String("element");
            },
            10000);
    }

    QString pasteInto(const QString& initial, const QString& text, InsertionOutcome expected)
    {
        LineEditWindow window(initial);
        if (!window.waitReady() || !waitForFocusedField(window)) {
            return QStringLiteral("<window never ready>");
        }
        inserter_->rememberTarget();
        if (inserter_->targetPID() != window.pid()) {
            return QStringLiteral("<target is not the window>");
        }
        auto task = inserter_->insertIntoTarget(text);
        const InsertionOutcome outcome = QCoro::waitFor(task);
        if (outcome != expected) {
            return QStringLiteral("<outcome %1>").arg(insertionOutcomeCode(outcome));
        }
        if (!QTest::qWaitFor([&] { return window.text() != initial; }, 5000)) {
            return QStringLiteral("<nothing arrived>");
        }
        return window.text();
    }

private slots:
    void initTestCase()
    {
        SORBELIN_REQUIRE_DESKTOP();
        clock_ = std::make_unique<platform::QtClock>();
        desktop_ = std::make_unique<platform::linux_::DesktopInput>(*clock_);
        inserter_ = std::make_unique<TextInserter>(services());
        QVERIFY(desktop_->keyEvents.available());
    }

    void heldChordGivesOnePressAndOneRelease()
    {
        HotkeyMonitor monitor(desktop_->hotKeys, *clock_);
        int downs = 0;
        int ups = 0;
        int toggles = 0;
        monitor.onHoldDown = [&] { ++downs; };
        monitor.onHoldUp = [&] { ++ups; };
        monitor.onToggle = [&] { ++toggles; };
        const HotkeyChord hold{40, HotkeyChord::control | HotkeyChord::option};  // Ctrl+Alt+K
        QVERIFY(monitor.setHold(hold));

        fakeChord(ctrlAltK, true);
        QTest::qWait(1500);  // long past the auto-repeat delay
        QCOMPARE(downs, 1);
        QCOMPARE(ups, 0);
        fakeChord(ctrlAltK, false);
        QTRY_COMPARE(ups, 1);
        QTest::qWait(200);
        QCOMPARE(downs, 1);
        QCOMPARE(ups, 1);
        QCOMPARE(toggles, 0);

        // Lock keys do not change the chord.
        fakeKey(XK_Caps_Lock, true);
        fakeKey(XK_Caps_Lock, false);
        fakeChord(ctrlAltK, true);
        fakeChord(ctrlAltK, false);
        fakeKey(XK_Caps_Lock, true);
        fakeKey(XK_Caps_Lock, false);
        QTRY_COMPARE(ups, 2);
        QCOMPARE(downs, 2);
        monitor.setHold(std::nullopt);
    }

    // A server without detectable auto-repeat sends a held key as release-press pairs with one
    // time stamp: the hold-to-talk chord must still go down once and come up once.
    void heldChordWithoutDetectableAutoRepeat()
    {
        const auto session = X11Session::current();
        Bool supported = False;
        XkbSetDetectableAutoRepeat(session->display(), False, &supported);
        const auto restore = qScopeGuard([&] { XkbSetDetectableAutoRepeat(session->display(), True, &supported); });
        platform::linux_::X11HotKeys keys(*clock_, platform::linux_::X11HotKeys::RepeatDetection::timeStamps);
        HotkeyMonitor monitor(keys, *clock_);
        int downs = 0;
        int ups = 0;
        monitor.onHoldDown = [&] { ++downs; };
        monitor.onHoldUp = [&] { ++ups; };
        QVERIFY(monitor.setHold(HotkeyChord{40, HotkeyChord::control | HotkeyChord::option}));  // Ctrl+Alt+K

        fakeChord(ctrlAltK, true);
        QTest::qWait(1500);  // long past the auto-repeat delay: many pairs came
        QCOMPARE(downs, 1);
        QCOMPARE(ups, 0);
        fakeChord(ctrlAltK, false);
        QTRY_COMPARE(ups, 1);
        QTest::qWait(200);
        QCOMPARE(downs, 1);
        QCOMPARE(ups, 1);

        // Two quick taps are two presses (a typed release and press never share a time stamp).
        fakeChord(ctrlAltK, true);
        QTest::qWait(60);
        fakeKey(XK_k, false);
        QTest::qWait(60);
        fakeKey(XK_k, true);
        QTest::qWait(60);
        fakeChord(ctrlAltK, false);
        QTRY_COMPARE(ups, 3);
        QCOMPARE(downs, 3);
        monitor.setHold(std::nullopt);
    }

    // When the key comes up elsewhere (the keyboard grab was broken while it was held), the
    // next press must not look like a repeat of a chord that is still down.
    void releaseLostWhileHeld()
    {
        HotkeyMonitor monitor(desktop_->hotKeys, *clock_);
        QStringList seen;
        monitor.onHoldDown = [&] { seen << "down"; };
        monitor.onHoldUp = [&] { seen << "up"; };
        QVERIFY(monitor.setHold(HotkeyChord{40, HotkeyChord::control | HotkeyChord::option}));
        fakeChord(ctrlAltK, true);
        QTRY_COMPARE(seen, QStringList{"down"});
        const auto session = X11Session::current();
        xcb_ungrab_keyboard(session->connection(), XCB_CURRENT_TIME);
        xcb_flush(session->connection());
        fakeKey(XK_k, false);
        // Well past the 3 s repeat gap: the server stamps the first press when it gets to it,
        // which on a busy machine is later than the call that sent it.
        QTest::qWait(4500);
        QCOMPARE(seen, QStringList{"down"});
        fakeKey(XK_k, true);
        fakeChord(ctrlAltK, false);
        QTRY_COMPARE(seen, (QStringList{"down", "up", "down", "up"}));
        monitor.setHold(std::nullopt);
    }

    void toggleChordPressOnly()
    {
        HotkeyMonitor monitor(desktop_->hotKeys, *clock_);
        int toggles = 0;
        monitor.onToggle = [&] { ++toggles; };
        QVERIFY(monitor.setToggle(HotkeyChord{96, HotkeyChord::shift}));  // Shift+F5
        fakeChord(shiftF5, true);
        fakeChord(shiftF5, false);
        QTRY_COMPARE(toggles, 1);
        QTest::qWait(200);
        QCOMPARE(toggles, 1);
        monitor.unregisterToggleAndHold();
        fakeChord(shiftF5, true);
        fakeChord(shiftF5, false);
        QTest::qWait(200);
        QCOMPARE(toggles, 1);
    }

    void chordOwnedByAnotherClientIsNotRegistered()
    {
        xcb_connection_t* other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
        const auto session = X11Session::current();
        const auto keycode = static_cast<xcb_keycode_t>(XKeysymToKeycode(session->display(), XK_j));
        const auto grab = xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        QVERIFY(!xcb_request_check(other, grab));

        HotkeyMonitor monitor(desktop_->hotKeys, *clock_);
        const HotkeyChord chord{38, HotkeyChord::control | HotkeyChord::option};  // Ctrl+Alt+J
        QVERIFY(monitor.setToggle(HotkeyChord::optionSpace()));
        QVERIFY(!monitor.setToggle(chord));
        QCOMPARE(monitor.chord(), HotkeyChord::optionSpace());
        QVERIFY(!monitor.setCancel(true, chord));

        xcb_disconnect(other);
        QTest::qWait(100);
        QVERIFY(monitor.setToggle(chord));
        monitor.unregisterToggleAndHold();
    }

    // The chords that the stock desktops bind to Space in their shipped settings (window menu,
    // launcher, input sources) belong to the window manager; the default toggle still registers.
    void defaultToggleRegistersBesideTheDesktopsOwnChords()
    {
        xcb_connection_t* desktopShell = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(desktopShell));
        const auto closeShell = qScopeGuard([&] { xcb_disconnect(desktopShell); });
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(desktopShell)).data->root;
        const auto session = X11Session::current();
        const auto space = static_cast<xcb_keycode_t>(XKeysymToKeycode(session->display(), XK_space));
        for (const quint16 modifiers : {quint16(XCB_MOD_MASK_1), quint16(XCB_MOD_MASK_4),
                                        quint16(XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT)}) {
            const auto grab = xcb_grab_key_checked(desktopShell, 1, root, modifiers, space, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC);
            QVERIFY(!xcb_request_check(desktopShell, grab));
        }

        HotkeyMonitor monitor(desktop_->hotKeys, *clock_);
        QVERIFY(!monitor.setToggle(HotkeyChord::optionSpace()));
        platform::MemoryUserDefaults nothingStored;
        QVERIFY(monitor.setToggle(HotkeyChord::loadToggle(nothingStored)));
        QCOMPARE(monitor.chord(), HotkeyChord::defaultToggle());
        monitor.unregisterToggleAndHold();
    }

    void pastesIntoTheLineEditAfterASentence()
    {
        QCOMPARE(pasteInto("Hello world.", "this works", InsertionOutcome::pasted),
                 QStringLiteral("Hello world. This works"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(" This works"));
    }

    void fieldEndingInAWordGetsASpace()
    {
        QCOMPARE(pasteInto("Hello world", "This works", InsertionOutcome::pasted),
                 QStringLiteral("Hello world this works"));
    }

    void fieldEndingInASpaceGetsNone()
    {
        QCOMPARE(pasteInto("Hello world. ", "this works", InsertionOutcome::pasted),
                 QStringLiteral("Hello world. This works"));
    }

    // The caret's offset must be read right past characters outside the basic plane.
    void fieldEndingInAnEmojiGetsASpace()
    {
        QCOMPARE(pasteInto("Ünïcødé 😀", "fine", InsertionOutcome::pasted), QStringLiteral("Ünïcødé 😀 fine"));
    }

    // After a character outside the basic plane the caret's offset in characters is one less
    // than in UTF-16 units: read unconverted, the period before the caret would be missed.
    void sentenceEndAfterAnEmojiStartsASentence()
    {
        QCOMPARE(pasteInto("Ok 😀.", "this works", InsertionOutcome::pasted), QStringLiteral("Ok 😀. This works"));
    }

    // "Paste again" brings the older of two windows of one class forward and pastes there.
    void pasteAgainBringsTheApplicationForward()
    {
        LineEditWindow first("First");
        QVERIFY(first.waitReady());
        LineEditWindow second("Second");
        QVERIFY(second.waitReady());
        QTRY_COMPARE(inserter_->frontmostApplication().value_or(platform::RunningApplication{}).pid, second.pid());
        auto task = inserter_->insertIntoApp(QStringLiteral("again"), QStringLiteral("sorbelin_lineedit_window"),
                                             std::nullopt);
        QCOMPARE(QCoro::waitFor(task), InsertionOutcome::pasted);
        QTRY_COMPARE(first.text(), QStringLiteral("First again"));
        QCOMPARE(second.text(), QStringLiteral("Second"));
    }

    // With a window manager, the front application is its active window, and each change of it
    // is followed.
    void followsTheWindowManagersActiveWindow()
    {
        LineEditWindow window("Tracked");
        QVERIFY(window.waitReady());
        inserter_->startTrackingFrontmost();
        xcb_connection_t* wm = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(wm));
        const auto session = X11Session::current();
        const xcb_window_t root = session->root();
        xcb_window_t client = XCB_WINDOW_NONE;
        platform::linux_::XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(wm, xcb_query_tree(wm, root), nullptr));
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            if (session->cardinal(children[i], session->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL) ==
                quint32(window.pid())) {
                client = children[i];
            }
        }
        QVERIFY(client != XCB_WINDOW_NONE);
        const xcb_atom_t check = session->atom("_NET_SUPPORTING_WM_CHECK");
        const xcb_atom_t active = session->atom("_NET_ACTIVE_WINDOW");
        auto setWindowProperty = [&](xcb_atom_t property, xcb_window_t value) {
            xcb_change_property(wm, XCB_PROP_MODE_REPLACE, root, property, XCB_ATOM_WINDOW, 32, 1, &value);
            xcb_flush(wm);
        };
        // The pretend window manager leaves no trace for the tests that follow, whatever fails.
        const auto forget = qScopeGuard([&] {
            xcb_disconnect(wm);
            xcb_connection_t* connection = session->connection();
            xcb_delete_property(connection, root, active);
            xcb_delete_property(connection, root, check);
            // A round trip, so that the deletions are done before the next test looks.
            free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        });
        setWindowProperty(check, root);
        setWindowProperty(active, XCB_WINDOW_NONE);
        QTest::qWait(100);
        QVERIFY(inserter_->lastExternalPID() != window.pid());  // no window manager said so yet
        setWindowProperty(active, client);
        QTRY_COMPARE(inserter_->lastExternalPID(), std::optional<qint64>(window.pid()));
        QCOMPARE(inserter_->frontmostApplication().value_or(platform::RunningApplication{}).bundleIdentifier,
                 std::optional<QString>("sorbelin_lineedit_window"));
    }

    // A stock desktop leaves its accessibility support off: the target publishes no tree, the
    // text before the caret cannot be read, and the paste goes ahead as the rules for an
    // unreadable caret say (no case change, no leading space from the field).
    void accessibilityBusOffStillPastes()
    {
        testdesktop::setAccessibilitySupport(false);
        const auto restore = qScopeGuard([] { testdesktop::setAccessibilitySupport(true); });
        QVERIFY(inserter_->isAccessibilityTrusted());
        LineEditWindow window(QStringLiteral("Hello world. "), LineEditWindow::Tree::asDesktopSays);
        QVERIFY(window.waitReady());
        platform::RunningApplication app;
        app.pid = window.pid();
        auto read = inserter_->insertionContext(app);
        QCOMPARE(QCoro::waitFor(read).textBeforeCaret, std::nullopt);
        inserter_->rememberTarget();
        QCOMPARE(inserter_->targetPID(), std::optional<qint64>(window.pid()));
        auto task = inserter_->insertIntoTarget(QStringLiteral("Go on."));
        QCOMPARE(QCoro::waitFor(task), InsertionOutcome::pasted);
        QTRY_COMPARE(window.text(), QStringLiteral("Hello world. Go on."));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Go on."));
    }

    void cleanupTestCase()
    {
        inserter_.reset();
        desktop_.reset();
    }
};

QTEST_MAIN(TestDesktopInput)
#include "test_desktop_input.moc"
