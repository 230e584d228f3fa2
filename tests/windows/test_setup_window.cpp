/*
 * Tests the setup window at two levels. The table-driven tests feed plain states to free functions
 * and compare the resulting text, accessory or height, with no window involved. The others start a
 * WindowsHarness, open the real window through its controller and read each step back as a list of
 * strings. In those, permissions change by writing to the harness's fields, and its clock moves by
 * hand: the tests advance it and then call runPending() before looking at the window again.
 */
#include "WindowsHarness.h"

#include "input/HotkeyChord.h"
#include "windows/SetupRootView.h"
#include "windows/SetupSteps.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>

using Mic = platform::MicrophoneAuthorizationStatus;

namespace {

// The visible buttons' titles and marks' names of a step, in order.
QStringList accessories(const SetupStep& step)
{
    QStringList shown;
    // Direct children only, so that widgets nested inside an accessory don't add entries of their
    // own. isHidden() is true for a child that was itself hidden, not for one whose window isn't
    // shown, so the list doesn't depend on the window being on screen.
    for (QWidget* child : step.accessoryArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isHidden()) {
            continue;
        }
        if (auto* button = qobject_cast<QPushButton*>(child)) {
            shown << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (off)"));
        } else if (qobject_cast<GrantedMark*>(child)) {
            // The tick is added here and the rest is the accessible name, so a mark named "Ready"
            // reads "✓ Ready".
            shown << QStringLiteral("✓ ") + child->accessibleName();
        } else if (auto* label = qobject_cast<QLabel*>(child)) {
            shown << label->text();
        } else {
            // Whatever is neither button, mark nor label ends up here, so the result doesn't tell
            // one kind of progress widget from another.
            shown << QStringLiteral("progress");
        }
    }
    return shown;
}

// Null while the controller has no window. The pointer belongs to the window's widget tree, so
// callers must not delete it.
SetupRootView* rootOf(const DesktopSetupWindowController& setup)
{
    return setup.window() ? setup.window()->findChild<SetupRootView*>() : nullptr;
}

// The setup window as a first launch shows it: the microphone not asked for yet and
// Accessibility not allowed; null when the controller did not start.
QWidget* showFirstSetup(WindowsHarness& w)
{
    // Both permissions are set before start(), so nothing that runs during the start can see other
    // values.
    w.h.microphone.current = Mic::notDetermined;
    w.h.accessibility.trusted = false;
    if (!w.start()) {
        return nullptr;
    }
    w.controller().showSetupWindow();
    return w.setup.window();
}

}  // namespace

class TestSetupWindow : public QObject {
    Q_OBJECT

private slots:
    void speechModelStep_data()
    {
        QTest::addColumn<bool>("ready");
        QTest::addColumn<KibStatus>("status");
        QTest::addColumn<int>("phase");  // -1: none
        QTest::addColumn<double>("fraction");  // -1: none
        QTest::addColumn<QString>("detail");
        QTest::addColumn<SpeechModelAccessory>("accessory");
        // Phases travel through the table as int so that -1 can mean none; this relies on the
        // enumerators not being negative.
        const int downloading = int(ModelLoadPhase::downloading);
        const int loading = int(ModelLoadPhase::loading);
        const KibStatus downloadText = KibStatus::loading(QStringLiteral("Downloading base.en…"));
        QTest::newRow("ready") << true << KibStatus::idle() << -1 << -1.0 << "base.en is on this computer."
                               << SpeechModelAccessory::ready;
        // Readiness is decided first: the leftover status and the 0.5 must show up neither as
        // "50%" in the text nor as a progress accessory.
        QTest::newRow("ready wins over a loading status") << true << downloadText << downloading << 0.5
                                                          << "base.en is on this computer." << SpeechModelAccessory::ready;
        QTest::newRow("error") << false << KibStatus::error(QStringLiteral("The model could not be loaded.")) << -1
                               << -1.0 << "The model could not be loaded." << SpeechModelAccessory::tryAgain;
        // This row and the next pin rounding to the nearest percent: 41.6 becomes 42 and 41.4
        // becomes 41, where cutting off the decimals would give 41 for both.
        QTest::newRow("download at 0.416") << false << downloadText << downloading << 0.416
                                           << "Downloading base.en… 42%" << SpeechModelAccessory::downloadProgress;
        QTest::newRow("download at 0.414") << false << downloadText << downloading << 0.414
                                           << "Downloading base.en… 41%" << SpeechModelAccessory::downloadProgress;
        // 0.005 is exactly half a percent. Rounding halves to the even number would show 0%.
        QTest::newRow("download at 0.005 rounds away from zero") << false << downloadText << downloading << 0.005
                                                                 << "Downloading base.en… 1%"
                                                                 << SpeechModelAccessory::downloadProgress;
        QTest::newRow("loading") << false << KibStatus::loading(QStringLiteral("Loading base.en…")) << loading << -1.0
                                 << "Loading base.en…" << SpeechModelAccessory::spinner;
        // The phase picks the accessory, not the presence of a fraction: a finished download's 1.0
        // must not add "100%" or bring the progress accessory back.
        QTest::newRow("a fraction left over while loading") << false
                                                            << KibStatus::loading(QStringLiteral("Loading base.en…"))
                                                            << loading << 1.0 << "Loading base.en…"
                                                            << SpeechModelAccessory::spinner;
        // Not ready and neither loading nor failed: the status has no text to show, so the detail
        // is built from the model's name. The listening row expects the same.
        QTest::newRow("idle") << false << KibStatus::idle() << -1 << -1.0 << "Preparing base.en…"
                              << SpeechModelAccessory::spinner;
        QTest::newRow("listening") << false << KibStatus::listening() << -1 << -1.0 << "Preparing base.en…"
                                   << SpeechModelAccessory::spinner;
    }
    void speechModelStep()
    {
        QFETCH(bool, ready);
        QFETCH(KibStatus, status);
        QFETCH(int, phase);
        QFETCH(double, fraction);
        QFETCH(QString, detail);
        QFETCH(SpeechModelAccessory, accessory);
        // Both optionals start empty and are filled below only for non-negative cells, so a
        // fraction of 0.0 would still count as present.
        SpeechModelState state{ready, QStringLiteral("base.en"), status, std::nullopt, std::nullopt};
        if (phase >= 0) {
            state.phase = ModelLoadPhase(phase);
        }
        if (fraction >= 0) {
            state.downloadFraction = fraction;
        }
        QCOMPARE(speechModelDetail(state), detail);
        QCOMPARE(speechModelAccessory(state), accessory);
    }

    void tryAgainWaitsForATake()
    {
        QVERIFY(tryAgainEnabled(KibStatus::error(QStringLiteral("x"))));
        QVERIFY(tryAgainEnabled(KibStatus::idle()));
        // Listening and transcribing are the two stages of a take, and the button is off in both;
        // an earlier error or an idle state leaves it on.
        QVERIFY(!tryAgainEnabled(KibStatus::listening()));
        QVERIFY(!tryAgainEnabled(KibStatus::transcribing(QStringLiteral("Transcribing…"))));
    }

    void microphoneStep_data()
    {
        QTest::addColumn<Mic>("status");
        QTest::addColumn<bool>("off");
        QTest::addColumn<MicrophoneAccessory>("accessory");
        QTest::newRow("not determined") << Mic::notDetermined << false << MicrophoneAccessory::allowMicrophone;
        QTest::newRow("restricted") << Mic::restricted << true << MicrophoneAccessory::openSettings;
        QTest::newRow("denied") << Mic::denied << true << MicrophoneAccessory::openSettings;
        QTest::newRow("authorized") << Mic::authorized << false << MicrophoneAccessory::granted;
    }
    void microphoneStep()
    {
        QFETCH(Mic, status);
        QFETCH(bool, off);
        QFETCH(MicrophoneAccessory, accessory);
        // Just the opening sentence is compared, so the restricted and denied texts may differ
        // after it. For the other two statuses the check is that this sentence is absent.
        QCOMPARE(microphoneDetail(status).startsWith(QStringLiteral("Microphone access is off.")), off);
        QCOMPARE(microphoneAccessory(status), accessory);
    }

    void height_data()
    {
        QTest::addColumn<int>("fitting");
        QTest::addColumn<int>("height");
        // A fitting height below 320 counts as not measured yet and gives 720. From 320 on it is
        // clamped to 640..780, so 319 gives 720 while 320 gives 640, 700 stays as it is and 900
        // becomes 780.
        QTest::newRow("layout not ready") << 0 << 720;
        QTest::newRow("just under the ready mark") << 319 << 720;
        QTest::newRow("short content") << 320 << 640;
        QTest::newRow("500") << 500 << 640;
        QTest::newRow("700 as asked") << 700 << 700;
        QTest::newRow("900") << 900 << 780;
    }
    void height()
    {
        QFETCH(int, fitting);
        QFETCH(int, height);
        QCOMPARE(setupContentHeight(fitting), height);
    }

    void shortcutStep()
    {
        const HotkeyChord chord{HotkeyChord::spaceKeyCode, HotkeyChord::control | HotkeyChord::option};
        // The option modifier must be shown as "Alt", and the modifiers come before the key.
        QCOMPARE(keycapText(chord), QStringLiteral("Ctrl+Alt+Space"));
        QCOMPARE(shortcutDetail(chord),
                 QStringLiteral("Press Ctrl+Alt+Space once to start listening, and again to paste."));
    }

    void theWindowShowsTheStateAndFollowsIt()
    {
        WindowsHarness w;
        QWidget* window = showFirstSetup(w);
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Setup"));
        QCOMPARE(window->width(), 460);
        // The exact height depends on fonts and layout, so the test holds it to the clamp's
        // limits; the 720 used before the layout is ready lies within them too.
        QVERIFY(window->height() >= 640 && window->height() <= 780);
        // Fetched once and used to the end of the test, even after setup is finished and shown
        // again, so the window has to keep its widgets when it goes away.
        SetupRootView* root = rootOf(w.setup);
        QCOMPARE(accessories(*root->microphoneStep()), QStringList{"Allow Microphone"});
        QCOMPARE(accessories(*root->accessibilityStep()), QStringList{"Open Accessibility Settings"});
        // The step's check is the X server's XTest, not the desktop's accessibility support.
        QCOMPARE(root->accessibilityStep()->detailLabel()->text(),
                 QStringLiteral("Sorbelin pastes into the app you're using by pressing the paste keys through the X "
                                "server's XTest extension. Without it, the transcript is copied to the clipboard."));
        QCOMPARE(accessories(*root->modelStep()), QStringList{"✓ Ready"});
        QCOMPARE(root->modelStep()->detailLabel()->text(), QStringLiteral("base.en is on this computer."));
        QCOMPARE(root->finishButton()->text(), QStringLiteral("Get started"));

        // Granted elsewhere: the poll turns the step within half a second, without a click.
        w.h.accessibility.trusted = true;
        w.h.clock.advance(0.5);
        w.h.clock.runPending();
        QCOMPARE(accessories(*root->accessibilityStep()), QStringList{"✓ Granted"});

        // One request at a time: the button waits while the system's prompt is up.
        for (QPushButton* button : root->microphoneStep()->accessoryArea()->findChildren<QPushButton*>()) {
            // The area may also hold hidden buttons for other states, so the right one is picked
            // by its text.
            if (button->text() == QStringLiteral("Allow Microphone")) {
                button->click();
                QCOMPARE(accessories(*root->microphoneStep()), QStringList{"Allow Microphone (off)"});
                // click() does nothing on a disabled button, which is why the request count below
                // stays at 1.
                button->click();
            }
        }
        QCOMPARE(w.h.microphone.requests, 1);
        w.h.microphone.answer(true);
        // The clock is not advanced here, so the step must follow the answer itself rather than
        // wait for the next half second to pass.
        w.h.clock.runPending();
        QCOMPARE(accessories(*root->microphoneStep()), QStringList{"✓ Granted"});

        w.controller().finishSetup();
        QVERIFY(!window->isVisible());
        // The main window has taken the setup window's place in the count: one is open, not two.
        QCOMPARE(w.count(), 1);
        QVERIFY(w.mainWindow.window()->isVisible());
        w.controller().showSetupWindow();
        // The same button changes its title once setup has been completed.
        QCOMPARE(root->finishButton()->text(), QStringLiteral("Done"));
    }

    // The finish button is the window's default action, whichever control has the focus.
    void returnFinishesSetupWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("focus");  // empty: where the window puts it when shown
        QTest::addColumn<int>("key");
        QTest::newRow("Return where the focus starts") << "" << int(Qt::Key_Return);
        QTest::newRow("Return on the Accessibility step's button") << "accessibility" << int(Qt::Key_Return);
        QTest::newRow("Enter on the Microphone step's button") << "microphone" << int(Qt::Key_Enter);
        QTest::newRow("Return on the finish button") << "finish" << int(Qt::Key_Return);
    }
    void returnFinishesSetupWhereverTheFocusIs()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        WindowsHarness w;
        QWidget* window = showFirstSetup(w);
        // Keyboard focus takes effect in an active window, so the test waits for activation before
        // it moves the focus or sends keys.
        QVERIFY(window && QTest::qWaitForWindowActive(window));
        SetupRootView* root = rootOf(w.setup);
        const auto buttonOf = [](const SetupStep* step) {
            for (QPushButton* button : step->accessoryArea()->findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    return button;
                }
            }
            // The cast gives both return statements the same type; a bare nullptr would make the
            // lambda's deduced return types differ and fail to compile.
            return static_cast<QPushButton*>(nullptr);
        };
        if (focus == "accessibility") {
            buttonOf(root->accessibilityStep())->setFocus();
        } else if (focus == "microphone") {
            buttonOf(root->microphoneStep())->setFocus();
        } else if (focus == "finish") {
            root->finishButton()->setFocus();
        } else {
            // The window starts with the focus on a step's button, not on the finish button.
            QVERIFY(qobject_cast<QPushButton*>(window->focusWidget()));
            QVERIFY(window->focusWidget() != root->finishButton());
        }
        QWidget* focused = window->focusWidget() ? window->focusWidget() : window;
        // The keypad's Enter arrives with KeypadModifier in real key events, so it is sent that
        // way here.
        QTest::keyClick(focused, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        QVERIFY(w.controller().setupComplete());
        QVERIFY(!window->isVisible());
        QVERIFY(w.mainWindow.window() && w.mainWindow.window()->isVisible());
        // With the focus on the Allow Microphone button, a key press that clicked it would have
        // made a request. Zero shows that the key went to the finish button instead.
        QCOMPARE(w.h.microphone.requests, 0);
    }

    void thePollRunsOnlyWhileOpenAndTheCountIsHeldOnce()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        int refreshes = 0;
        // Connected after start(), so that refreshes made while starting aren't counted. The
        // permission never changes in this test, so the signal must come with each refresh, not
        // just with a new value.
        connect(&w.controller(), &DictationController::accessibilityTrustedChanged, this, [&] { ++refreshes; });

        w.controller().showSetupWindow();
        QCOMPARE(refreshes, 1);  // a window that was not visible reads the permissions afresh
        QVERIFY(w.setup.isPolling());
        w.controller().showSetupWindow();
        // The window is already visible, so showing it again neither reads the permissions nor
        // adds to the count.
        QCOMPARE(refreshes, 1);
        QCOMPARE(w.count(), 1);
        w.h.clock.advance(1.0);
        w.h.clock.runPending();
        // One second holds two half-second polls: 1 + 2 = 3.
        QCOMPARE(refreshes, 3);

        // Hidden without closing, shown again: still the one count.
        w.setup.window()->hide();
        w.controller().showSetupWindow();
        QCOMPARE(w.count(), 1);
        // The hidden window was not visible, so this showing refreshed once more: 3 + 1 = 4.
        QCOMPARE(refreshes, 4);

        QVERIFY(w.setup.window()->close());
        QVERIFY(!w.setup.isPolling());
        QCOMPARE(w.count(), 0);
        QCOMPARE(w.foreground.activationPolicy(), DesktopForegroundWindows::ActivationPolicy::accessory);
        w.h.clock.advance(5.0);
        w.h.clock.runPending();
        // Five seconds would have brought ten more refreshes if closing had left the poll running.
        QCOMPARE(refreshes, 4);

        // Shown again: a new count and a new poll.
        w.controller().showSetupWindow();
        QCOMPARE(w.count(), 1);
        QVERIFY(w.setup.isPolling());
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// source file; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TestSetupWindow)
#include "test_setup_window.moc"
