/*
 * Tests the recorder of a new hotkey at three levels. The model takes key events and turns them
 * into a draft, a refusal or a close, and passes the draft to a callback that may refuse it. The
 * translation from Qt's key events is checked by itself, with X key symbols as input. Last, the
 * real dialog is driven through each way of closing it, to see that the foreground count is
 * entered and left once and that the keyboard goes back to the application in front before.
 */
#include "windows/HotkeyRecorderModel.h"
#include "windows/HotkeyRecorderWindow.h"
#include "windows/RecorderKeyEvents.h"

#include "FakeWorkspace.h"
#include "RecordingActionServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QtTest>

namespace {

// "k53+shift": a key down (key code 53 with Shift); "r0+control": its auto-repeat; "m+control":
// the modifiers changed to those listed.
RecorderKeyEvent parseEvent(const QString& text)
{
    // For "k53+shift" the parts are "k53" and "shift": a key down with code 53 and the shift bit.
    // A bare "m" gives an event with no modifiers, which stands for releasing them all.
    const QStringList parts = text.split(QLatin1Char('+'));
    RecorderKeyEvent event;
    const QString head = parts.first();
    event.type = head.startsWith(QLatin1Char('m')) ? RecorderKeyEvent::Type::modifiersChanged
                                                   : RecorderKeyEvent::Type::keyDown;
    event.isAutoRepeat = head.startsWith(QLatin1Char('r'));
    // For "m" nothing follows the letter and toUInt gives 0, which is also the code of the A key;
    // the code means something for key downs alone.
    event.keyCode = head.mid(1).toUInt();
    for (const QString& name : parts.mid(1)) {
        // Any name other than the three listed counts as command, so a misspelt modifier in a row
        // is not reported.
        event.modifiers |= name == "control" ? HotkeyChord::control
                           : name == "option" ? HotkeyChord::option
                           : name == "shift"  ? HotkeyChord::shift
                                              : HotkeyChord::command;
    }
    return event;
}

}  // namespace

class TestHotkeyRecorder : public QObject {
    Q_OBJECT

private slots:
    void eventTable_data()
    {
        QTest::addColumn<bool>("toggleMode");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("draftText");
        QTest::addColumn<bool>("hasDraft");
        QTest::addColumn<int>("closes");
        const QString needsModifier = QStringLiteral("Include Ctrl, Alt, Shift, or Super.");
        // In toggle mode a plain Esc is the way out of the window, so it closes without a draft.
        // With Shift it is a candidate like any other key.
        QTest::newRow("toggle: Esc closes") << true << QStringList{"k53"} << "Waiting…" << false << 1;
        QTest::newRow("toggle: Shift+Esc accepted") << true << QStringList{"k53+shift"} << "Shift+Esc" << true << 0;
        QTest::newRow("toggle: F5 refused") << true << QStringList{"k96"} << needsModifier << false << 0;
        QTest::newRow("toggle: Ctrl+Alt+Space")
            << true << QStringList{"k49+control+option"} << "Ctrl+Alt+Space" << true << 0;
        // The same key as in the first row, but here Esc is itself a valid choice, so it becomes
        // the draft and must not close the window.
        QTest::newRow("cancel: Esc accepted") << false << QStringList{"k53"} << "Esc" << true << 0;
        QTest::newRow("cancel: F5 accepted") << false << QStringList{"k96"} << "F5" << true << 0;
        QTest::newRow("cancel: A refused") << false << QStringList{"k0"} << "Use Escape, F1–F20, or add a modifier."
                                           << false << 0;
        // The trailing … marks a combination still being held down. It is a hint and not a draft,
        // so it cannot be saved.
        QTest::newRow("held modifiers") << true << QStringList{"m+control+option"} << "Ctrl+Alt+…" << false << 0;
        QTest::newRow("released modifiers") << true << QStringList{"m+control+option", "m"} << "Waiting…" << false << 0;
        // Modifier keys can also arrive as key downs. They are taken, but neither become a
        // candidate nor bring up the refusal text.
        QTest::newRow("a modifier key alone") << true << QStringList{"k56+shift", "k55+command", "k57"} << "Waiting…"
                                              << false << 0;
        // Code 0 with Ctrl would be accepted as Ctrl+A on a first press; the repeat flag alone
        // makes the model pass over it.
        QTest::newRow("auto-repeat changes nothing") << true << QStringList{"r0+control"} << "Waiting…" << false << 0;
        QTest::newRow("modifiers leave a candidate alone")
            << true << QStringList{"k0+control", "m+shift"} << "Ctrl+A" << true << 0;
        // After Ctrl+A, a plain A drops the draft as well as changing the text. Otherwise Save
        // would store a combination that is no longer on show.
        QTest::newRow("a refusal replaces a candidate") << true << QStringList{"k0+control", "k0"} << needsModifier
                                                        << false << 0;
    }

    void eventTable()
    {
        QFETCH(bool, toggleMode);
        QFETCH(QStringList, events);
        QFETCH(QString, draftText);
        QFETCH(bool, hasDraft);
        QFETCH(int, closes);
        // Both flags get the same value, as in the other tests here. No row saves, so the callback
        // can be null.
        HotkeyRecorderModel model(HotkeyChord::optionSpace(), std::nullopt, toggleMode, toggleMode, nullptr);
        int closed = 0;
        model.onClose = [&closed] { ++closed; };
        for (const QString& text : events) {
            const RecorderKeyEvent event = parseEvent(text);
            // Every key press is taken; a modifier change passes on.
            QCOMPARE(model.handleEvent(event, true), event.type == RecorderKeyEvent::Type::keyDown);
        }
        QCOMPARE(model.draftText(), draftText);
        QCOMPARE(model.draft().has_value(), hasDraft);
        QCOMPARE(model.canSave(), hasDraft);
        QCOMPARE(closed, closes);
    }

    void anotherKeyWindowGetsItsKeys()
    {
        HotkeyRecorderModel model(HotkeyChord::optionSpace(), std::nullopt, true, true, nullptr);
        int closed = 0;
        model.onClose = [&closed] { ++closed; };
        // The second argument says whether the recorder is the key window. When it is not, even
        // Esc is handed back untouched, so typing in another window cannot close the recorder or
        // change its draft.
        QVERIFY(!model.handleEvent(parseEvent("k53"), false));
        QVERIFY(!model.handleEvent(parseEvent("k0+control"), false));
        QVERIFY(!model.handleEvent(parseEvent("m+control"), false));
        QCOMPARE(model.draftText(), QStringLiteral("Waiting…"));
        QCOMPARE(closed, 0);
    }

    void saveShowsARefusalUntilTheNextKey()
    {
        QList<HotkeyChord> saved;
        HotkeyRecorderModel model(HotkeyChord::escape(), std::nullopt, false, false, [&saved](const HotkeyChord& chord) {
            saved.append(chord);
            // The chord is appended before the size is read, so the first save is refused and
            // later ones pass. An empty optional means accepted; a text is the reason for refusal.
            return saved.size() == 1 ? std::optional<QString>(QStringLiteral("Cancel uses the same keys as Toggle."))
                                     : std::nullopt;
        });
        int closed = 0;
        model.onClose = [&closed] { ++closed; };
        model.save();  // no candidate: nothing
        QVERIFY(saved.isEmpty());
        model.handleKeyDown(49, HotkeyChord::option);
        model.save();
        QCOMPARE(model.error(), QStringLiteral("Cancel uses the same keys as Toggle."));
        QCOMPARE(model.instructionText(), QStringLiteral("Cancel uses the same keys as Toggle."));
        QCOMPARE(model.draftText(), QStringLiteral("Alt+Space"));
        // A refused save leaves the window open and keeps the draft, so the user can read the
        // message and press other keys.
        QCOMPARE(closed, 0);
        // While the message shows, held modifiers do not replace the line.
        model.updateModifierHint(HotkeyChord::control);
        QCOMPARE(model.draftText(), QStringLiteral("Alt+Space"));
        // Code 96 without modifiers is F5, which this mode accepts alone. Any message from the
        // last save goes with the new key.
        model.handleKeyDown(96, 0);
        QCOMPARE(model.error(), std::nullopt);
        model.save();
        // The callback saw both attempts in order, the refused one and the accepted one, while the
        // window closed once, after the second.
        QCOMPARE(saved, (QList<HotkeyChord>{{49, HotkeyChord::option}, {96, 0}}));
        QCOMPARE(closed, 1);
    }

    void texts()
    {
        const HotkeyRecorderModel toggle(HotkeyChord::optionSpace(), std::nullopt, true, true, nullptr);
        QCOMPARE(toggle.currentText(), QStringLiteral("Current: Alt+Space"));
        QCOMPARE(toggle.instructionText(),
                 QStringLiteral("Include Ctrl, Alt, Shift, or Super. Escape closes this window."));
        // A given text takes the place of the chord's name, so a hotkey that is switched off does
        // not show as Alt+Space.
        const HotkeyRecorderModel hold(HotkeyChord::optionSpace(), QStringLiteral("Off"), true, true, nullptr);
        QCOMPARE(hold.currentText(), QStringLiteral("Current: Off"));
        const HotkeyRecorderModel cancel(HotkeyChord::escape(), std::nullopt, false, false, nullptr);
        QVERIFY(cancel.instructionText().startsWith(QStringLiteral("Escape or F1–F20 can be used alone.")));
    }

    // Qt's key events as the recorder reads them: the X key symbol gives the key code, a
    // modifier key's own modifier counts on its press and not after its release.
    void qtKeyEvents()
    {
        // The key symbol goes in as the native virtual key; scan code and native modifiers stay 0,
        // so the results rest on the symbol, the Qt key and Qt's modifiers.
        const auto read = [](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 keysym,
                             bool repeat = false) {
            const QKeyEvent event(type, key, modifiers, 0, keysym, 0, QString(), repeat);
            return recorderKeyEvent(event);
        };
        auto e = read(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, 0x20);
        QVERIFY(e && e->type == RecorderKeyEvent::Type::keyDown);
        QCOMPARE(e->keyCode, 49u);
        QCOMPARE(e->modifiers, HotkeyChord::control | HotkeyChord::option);
        // With Shift the symbol is the capital 0x41 and not 0x61; it must still give the code of
        // the A key, 0.
        e = read(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, 0x41, true);
        QCOMPARE(e->keyCode, 0u);
        QVERIFY(e->isAutoRepeat);
        // Without a symbol the Qt key decides, so synthetic events work as well.
        e = read(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0);  // no native key
        QCOMPARE(e->keyCode, 53u);
        // The event lists Ctrl alone although Shift is going down; the result must have Shift
        // added, or the hint would lag one key behind.
        e = read(QEvent::KeyPress, Qt::Key_Shift, Qt::ControlModifier, 0xffe1);
        QVERIFY(e && e->type == RecorderKeyEvent::Type::modifiersChanged);
        QCOMPARE(e->modifiers, HotkeyChord::control | HotkeyChord::shift);
        // Here the event still lists the Ctrl that is being released, so it has to be taken out,
        // leaving Shift.
        e = read(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier | Qt::ShiftModifier, 0xffe3);
        QCOMPARE(e->modifiers, HotkeyChord::shift);
        // Releasing an ordinary key gives no event at all; the model works on presses and modifier
        // changes.
        QVERIFY(!read(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 0x61));
        // A key without a chord key code is refused, never taken as another key.
        e = read(QEvent::KeyPress, Qt::Key_MediaPlay, Qt::ControlModifier, 0x1008ff14);
        // Ctrl is held, so a missing modifier cannot be the reason for the refusal: the key code
        // itself has to be invalid.
        QVERIFY(!(HotkeyChord{e->keyCode, e->modifiers}.isValidWithModifier()));
    }

    // The window closes once whichever way it is closed, then hands the keyboard back.
    void closeRoutes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("saves");
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("Cancel") << "cancel" << 0;
        QTest::newRow("Save") << "save" << 1;
        QTest::newRow("title bar") << "close" << 0;
    }

    void closeRoutes()
    {
        QFETCH(QString, route);
        QFETCH(int, saves);
        RecordingForegroundWindows foreground;
        FakeWorkspace workspace;
        platform::RunningApplication editor;
        editor.pid = 100;
        editor.bundleIdentifier = QStringLiteral("org.example.Editor");
        // Has to be set before present, since this is the application that should be remembered as
        // the one in front.
        workspace.frontmost = editor;
        HotkeyRecorderWindow recorder({foreground, workspace});
        int saved = 0;
        QString title;
        // Runs while the dialog is open. Each route must end by closing it, because the checks
        // after present need the call to return.
        recorder.whileOpen = [&](QDialog& window) {
            // Kept in a local because the window is gone once present has returned.
            title = window.windowTitle();
            QVERIFY(recorder.window() == &window);
            const auto press = [&window](int key, Qt::KeyboardModifiers modifiers, quint32 keysym) {
                QKeyEvent event(QEvent::KeyPress, key, modifiers, 0, keysym, 0);
                QApplication::sendEvent(&window, &event);
            };
            // Keys count only while the recorder is the key window, so without this the Escape and
            // Save routes would have no effect.
            QApplication::setActiveWindow(&window);
            const auto button = [&window](const QString& text) {
                for (QPushButton* each : window.findChildren<QPushButton*>()) {
                    if (each->text() == text) {
                        return each;
                    }
                }
                // The cast gives both returns of the lambda the same type, which its deduced
                // return type requires. A missing button comes back as null, and the callers do
                // not check for it.
                return static_cast<QPushButton*>(nullptr);
            };
            if (route == "escape") {
                press(Qt::Key_Escape, Qt::NoModifier, 0xff1b);
            } else if (route == "cancel") {
                button("Cancel")->click();
            } else if (route == "save") {
                // Save stays disabled until there is a draft, so the route presses Ctrl+Alt+Space
                // first.
                press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, 0x20);
                QVERIFY(button("Save")->isEnabled());
                button("Save")->click();
            } else {
                window.close();
            }
        };
        recorder.present(HotkeyChord::optionSpace(), std::nullopt, true, true, [&saved](const HotkeyChord& chord) {
            ++saved;
            // Accepts exactly the chord pressed above, code 49 with control and option. Any other
            // would be answered with "no", and a refused save does not close the dialog.
            return chord == HotkeyChord{49, HotkeyChord::control | HotkeyChord::option} ? std::nullopt
                                                                                       : std::optional(QString("no"));
        });
        QCOMPARE(title, QStringLiteral("Change Hotkey"));
        QCOMPARE(saved, saves);
        // One entry and one matching leave in each route; a second leave would take away the count
        // of some other open window.
        QCOMPARE(foreground.journal, (QStringList{"enter", "leave"}));
        QVERIFY(!recorder.window());
        // No main window: the application that was in front gets the keyboard back.
        QCOMPARE(workspace.activations, QList<qint64>{100});
    }
};

QTEST_MAIN(TestHotkeyRecorder)
#include "test_hotkey_recorder.moc"
