/*
 * Covers how the application counts its foreground windows and what follows from the count: the
 * activation mode, the application menu and the monitor for command keys. Windows and dialogs
 * enter and leave the count; above zero the mode is regular, at zero it is accessory. Entering for
 * the first time creates the menu and the monitor, and both outlive a return to zero. The key
 * tests first check the decision for a key as a plain function, then send real key events to see
 * which reach a window.
 */
#include "WindowsHarness.h"

#include "windows/CommandKeys.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

using Policy = DesktopForegroundWindows::ActivationPolicy;

namespace {

// A window that keeps the key presses that reach it.
class KeyRecordingWindow final : public QWidget {
public:
    explicit KeyRecordingWindow(const QString& title)
    {
        setWindowTitle(title);
        resize(200, 100);
    }
    QList<QKeyCombination> presses;

protected:
    // QTest::keyClick presses the modifier keys before the key itself, so without the range check
    // Ctrl+, would be recorded as two presses. The base class is not called, so the event stays
    // accepted and goes no further.
    void keyPressEvent(QKeyEvent* event) override
    {
        // The modifier keys' own presses are not what the tests look for.
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_AltGr) {
            presses.append(event->keyCombination());
        }
    }
};

// Showing is not enough: the decision about a key depends on the title of the active window, so
// the tests must wait until the window system has made this one active. Returns false if that does
// not happen in time.
bool showAndActivate(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace

class TestForegroundWindows : public QObject {
    Q_OBJECT

private slots:
    // Steps: "main" shows the main window, "close main" closes it, "transcript" shows a
    // transcript window, "close transcript" closes it, "finish setup" is the setup window's
    // last button, "enter" and "leave" are a dialog's own steps.
    void countAndMode_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("counts");
        // Whether the mode went back to accessory at any step before the last.
        QTest::addColumn<bool>("accessoryBeforeTheEnd");
        // The dialog keeps the count at 1 after the main window closes, so the mode first returns
        // to accessory at the last step, which the flag leaves out.
        QTest::newRow("main then a dialog, closed in turn")
            << QStringList{"main", "enter", "close main", "leave"} << QList<int>{1, 2, 1, 0} << false;
        QTest::newRow("main shown three times counts once")
            << QStringList{"main", "main", "main", "close main"} << QList<int>{1, 1, 1, 0} << false;
        QTest::newRow("closed main shown again counts again")
            << QStringList{"main", "close main", "main"} << QList<int>{1, 0, 1} << true;
        // The count reads 1 after both showings, yet the flag is true: the old transcript leaves
        // before the new one enters, so the count passes through 0 in between.
        QTest::newRow("a second transcript replaces the first")
            << QStringList{"transcript", "transcript", "close transcript"} << QList<int>{1, 1, 0} << true;
        QTest::newRow("transcript over the main window")
            << QStringList{"main", "transcript", "close transcript"} << QList<int>{1, 2, 1} << false;
        // The count must stop at 0. At -1, the next window would bring it to 0 and the mode would
        // stay accessory with a window open. The flag is true because even a leave at zero sets
        // the mode again.
        QTest::newRow("a leave without an enter stays at zero")
            << QStringList{"leave", "leave"} << QList<int>{0, 0} << true;
        // The opposite order to replacing a transcript: main enters while setup is still counted,
        // going 1, 2, 1, so the mode never drops to accessory during the handover.
        QTest::newRow("finishing setup opens main before the setup window closes")
            << QStringList{"setup", "finish setup", "close main"} << QList<int>{1, 1, 0} << false;
        QTest::newRow("setup shown twice counts once")
            << QStringList{"setup", "setup", "close setup"} << QList<int>{1, 1, 0} << false;
    }
    void countAndMode()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, counts);
        QFETCH(bool, accessoryBeforeTheEnd);
        WindowsHarness w;
        QVERIFY(w.start());
        QList<Policy> set;
        // Each setting of the mode is recorded, not just the state after a step, so that a brief
        // change to accessory inside one step is seen.
        connect(&w.foreground, &DesktopForegroundWindows::activationPolicySet, this,
                [&set](Policy policy) { set.append(policy); });

        qsizetype setBeforeTheEnd = 0;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QString& step = steps[i];
            // Overwritten on each round, so after the loop it holds how many settings came before
            // the last step. Changes made by the last step are left out of the final check, as
            // closing the last window is meant to return to accessory.
            setBeforeTheEnd = set.size();
            if (step == "main") {
                w.controller().showMainWindow();
            } else if (step == "close main") {
                QVERIFY(w.mainWindow.window()->close());
            } else if (step == "transcript") {
                w.foreground.showTranscriptResult(QStringLiteral("text %1").arg(i));
            } else if (step == "close transcript") {
                w.foreground.transcriptResult().closeTranscriptResult();
            } else if (step == "setup") {
                w.controller().showSetupWindow();
            } else if (step == "close setup") {
                QVERIFY(w.setup.window()->close());
            } else if (step == "finish setup") {
                w.controller().finishSetup();
            } else if (step == "enter") {
                w.foreground.enterForegroundWindow();
            } else {
                w.foreground.leaveForegroundWindow();
            }
            QCOMPARE(w.count(), counts[i]);
            // The mode must follow the count after every step, whichever window or dialog changed
            // it.
            QCOMPARE(w.foreground.activationPolicy(), counts[i] > 0 ? Policy::regular : Policy::accessory);
        }
        QCOMPARE(set.first(setBeforeTheEnd).contains(Policy::accessory), accessoryBeforeTheEnd);
    }

    void menuAndMonitorAreMadeOnce()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        // Starting the controller alone creates neither; the first entry does.
        QVERIFY(!w.foreground.mainMenu());
        QVERIFY(!w.foreground.hasCommandKeyMonitor());
        w.foreground.enterForegroundWindow();
        QPointer<QMenu> menu = w.foreground.mainMenu();
        QVERIFY(menu);
        QVERIFY(w.foreground.hasCommandKeyMonitor());
        w.foreground.leaveForegroundWindow();
        w.foreground.enterForegroundWindow();
        // The count went to 0 and back to 1 here. The same pointer shows that the menu was kept,
        // which matters because the main window's bar holds it as well.
        QCOMPARE(w.foreground.mainMenu(), menu.data());

        QStringList rows;
        for (QAction* action : menu->actions()) {
            // A row without a shortcut still gets the joining space, which is why "Setup… " ends
            // in one below.
            rows << (action->isSeparator() ? QStringLiteral("---")
                                           : action->text() + u' ' + action->shortcut().toString());
        }
        QCOMPARE(rows, (QStringList{"Setup… ", "Settings… Ctrl+,", "---", "Quit Sorbelin Ctrl+Q"}));

        // The main window shows the same menu in its bar, once however often it is shown.
        w.controller().showMainWindow();
        w.controller().showMainWindow();
        const QList<QAction*> bar = w.mainWindow.window()->menuBar()->actions();
        QCOMPARE(bar.size(), 1);
        QCOMPARE(bar.first()->menu(), menu.data());
    }

    void menuRowsRunTheirCommands()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        w.foreground.enterForegroundWindow();
        const QList<QAction*> rows = w.foreground.mainMenu()->actions();
        // Rows are picked by position and the separator counts as one: 0 is Setup, 1 Settings, 2
        // the separator and 3 Quit. A new row shifts these numbers.
        rows[0]->trigger();
        QVERIFY(w.setup.window() && w.setup.window()->isVisible());
        QCOMPARE(w.setup.session.data(), &w.controller());
        rows[1]->trigger();
        QVERIFY(w.mainWindow.window()->isVisible());
        QCOMPARE(w.controller().mainSection(), MainWindowSection::general);
        rows[3]->trigger();
        QCOMPARE(w.quits, 1);
    }

    void setupRowWithoutAControllerDoesNothing()
    {
        // The harness is deliberately not started, so the setup window has no session to show; the
        // command must return without making a window.
        WindowsHarness w;
        w.commands.showSetup();
        QVERIFY(!w.setup.window());
    }

    void commandKeys_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("capsLock");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<QString>("keyWindow");  // "-" for no key window
        QTest::addColumn<CommandKeyAction>("action");
        const int ctrl = Qt::ControlModifier;
        const auto none = CommandKeyAction::passOn;
        QTest::newRow("Ctrl+, with no key window") << ctrl << false << "," << "-" << CommandKeyAction::openSettings;
        QTest::newRow("Ctrl+, in the main window") << ctrl << false << "," << "Sorbelin"
                                                   << CommandKeyAction::openSettings;
        // The recorder has to be able to record Ctrl+, as a hotkey, so the key passes on to it.
        // Ctrl+Q is not given up in the same way and quits from there too.
        QTest::newRow("Ctrl+, in the recorder reaches it") << ctrl << false << "," << "Change Hotkey" << none;
        // The trailing space shows that the title is compared whole, not by its beginning.
        QTest::newRow("Ctrl+, in a window titled almost so") << ctrl << false << "," << "Change Hotkey "
                                                             << CommandKeyAction::openSettings;
        QTest::newRow("Ctrl+Q") << ctrl << false << "q" << "Sorbelin" << CommandKeyAction::quit;
        QTest::newRow("Ctrl+Q in the recorder") << ctrl << false << "q" << "Change Hotkey" << CommandKeyAction::quit;
        QTest::newRow("Ctrl+Q with no key window") << ctrl << false << "q" << "-" << CommandKeyAction::quit;
        // The modifiers must be Ctrl and nothing else. In this row and those down to the keypad
        // one, a single extra modifier or Caps Lock is enough to pass the key on.
        QTest::newRow("Shift+Ctrl+,") << int(Qt::ShiftModifier | Qt::ControlModifier) << false << "," << "-" << none;
        QTest::newRow("Alt+Ctrl+Q") << int(Qt::AltModifier | Qt::ControlModifier) << false << "q" << "-" << none;
        QTest::newRow("Super+Ctrl+Q") << int(Qt::MetaModifier | Qt::ControlModifier) << false << "q" << "-" << none;
        QTest::newRow("Ctrl+Q with Caps Lock on") << ctrl << true << "q" << "-" << none;
        QTest::newRow("Ctrl+, on the keypad") << int(Qt::KeypadModifier | Qt::ControlModifier) << false << ","
                                              << "-" << none;
        QTest::newRow("Q alone") << 0 << false << "q" << "-" << none;
        QTest::newRow(", alone") << 0 << false << "," << "-" << none;
        QTest::newRow("Ctrl+W") << ctrl << false << "w" << "-" << none;
        QTest::newRow("Ctrl with a key without a character") << ctrl << false << "" << "-" << none;
    }
    void commandKeys()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, capsLock);
        QFETCH(QString, characters);
        QFETCH(QString, keyWindow);
        QFETCH(CommandKeyAction, action);
        const CommandKeyDown key{Qt::KeyboardModifiers(modifiers), capsLock, characters};
        // No key window and a window with some title are different inputs, so "-" becomes an empty
        // optional and not a title.
        const std::optional<QString> title = keyWindow == "-" ? std::nullopt : std::optional<QString>(keyWindow);
        QCOMPARE(commandKeyAction(key, title), action);
    }

    void keyPressesReachTheMonitorBeforeAnyWindow()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        // The monitor exists from the first entry on, so without this line the key presses below
        // would go straight to the windows.
        w.foreground.enterForegroundWindow();

        KeyRecordingWindow other(QStringLiteral("Some window"));
        QVERIFY(showAndActivate(other));
        QTest::keyClick(&other, Qt::Key_Comma, Qt::ControlModifier);
        // The monitor took the key: it opened the settings and the window under it saw nothing.
        QVERIFY(other.presses.isEmpty());
        QVERIFY(w.mainWindow.window() && w.mainWindow.window()->isVisible());
        QCOMPARE(w.controller().mainSection(), MainWindowSection::general);

        // The recorder records Ctrl+, (and a filter of its own installed later does not come first).
        KeyRecordingWindow recorder(kChangeHotkeyTitle);
        QVERIFY(showAndActivate(recorder));
        // Ctrl+, in the last window left the section at general. Moving to home first makes a
        // wrongly handled key visible, since it would switch back.
        w.controller().setMainSection(MainWindowSection::home);
        QTest::keyClick(&recorder, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(recorder.presses, (QList<QKeyCombination>{Qt::ControlModifier | Qt::Key_Comma}));
        QCOMPARE(w.controller().mainSection(), MainWindowSection::home);
        QTest::keyClick(&recorder, Qt::Key_Q, Qt::ControlModifier);
        // Still the one press from before: Ctrl+Q was taken by the monitor and did not reach the
        // recorder.
        QCOMPARE(recorder.presses.size(), 1);
        QCOMPARE(w.quits, 1);
        // Shift makes it a different combination, so it arrives as the second recorded press and
        // the number of quits stays at 1.
        QTest::keyClick(&recorder, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(recorder.presses.size(), 2);
        QCOMPARE(w.quits, 1);
    }
};

QTEST_MAIN(TestForegroundWindows)
#include "test_foreground_windows.moc"
