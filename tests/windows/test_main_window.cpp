/*
 * Drives the main window through a WindowsHarness and checks its layout, its sidebar, its sections
 * and what survives closing and showing it again. The usual path is to start the harness, let the
 * controller show the window, and compare the sidebar, the section on show and the controller's
 * mainSection(), which have to agree. The helpers send wheel turns and keys to the widget a user
 * would reach, so that focus and scrolling can be tested. The launch test differs in its order: it
 * writes the defaults and the pending requests before the start, because the controller acts on
 * them when it attaches.
 */
#include "WindowsHarness.h"

#include "dictation/updates/UpdateController.h"
#include "windows/MainWindowRoot.h"
#include "windows/MainWindowSections.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSpontaneKeyEvent>

#include <algorithm>

namespace {

// Gives null until the window has been built, and also if its central widget is of another type.
// Tests that use the result directly call this after the window was shown.
MainWindowRoot* rootOf(const WindowsHarness& w)
{
    return w.mainWindow.window() ? qobject_cast<MainWindowRoot*>(w.mainWindow.window()->centralWidget()) : nullptr;
}

QStringList sidebarRows(const MainWindowRoot& root)
{
    QStringList rows;
    for (int i = 0; i < root.sidebar()->count(); ++i) {
        rows << root.sidebar()->item(i)->text();
    }
    return rows;
}

// A control's value as the wheel changes it.
int valueOf(const QWidget& control)
{
    if (const auto* stepper = qobject_cast<const QSpinBox*>(&control)) {
        return stepper->value();
    }
    if (const auto* picker = qobject_cast<const QComboBox*>(&control)) {
        return picker->currentIndex();
    }
    // What is left here has to be a button; the tests pass check boxes. Checked becomes 1 and
    // unchecked 0, so all three kinds compare as one int.
    return qobject_cast<const QAbstractButton*>(&control)->isChecked() ? 1 : 0;
}

// One notch of a mouse wheel over the middle of the control, delivered as the window system
// delivers it: to the widget under the pointer, from which Qt passes it up until one takes it.
void turnWheel(QWidget& control, int notches)
{
    QWidget* window = control.window();
    const QPoint inWindow = control.mapTo(window, control.rect().center());
    // childAt() finds the innermost child at the point, which can be a part inside the control. It
    // gives null where there is no child, and then the window itself takes the event.
    QWidget* under = window->childAt(inWindow);
    QWidget* target = under ? under : window;
    const QPointF position = target->mapFrom(window, inWindow);
    // Angles are in eighths of a degree, and 120 of them make one notch. So notches = -1 gives
    // -120, a turn towards the user, which scrolls down.
    QWheelEvent event(position, target->mapToGlobal(position), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marks the event as coming from the window system, like a real turn of the wheel; an event
    // made by a program has no such mark.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify() is called directly because sendEvent() would clear the mark just set.
    qApp->notify(target, &event);
}

// What Tab stops at: a shown, enabled widget that takes the focus from the keyboard. Of a set of
// buttons of which one is chosen, only the chosen one: the arrows go through the others.
bool takesTab(const QWidget& widget)
{
    // An unchecked check box outside any exclusive group passes this test and still counts as a
    // stop; only the unchosen members of an exclusive set are dropped.
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        button && button->isCheckable() && !button->isChecked() &&
        (button->autoExclusive() || (button->group() && button->group()->exclusive()))) {
        return false;
    }
    // The policy is tested by its bit, so StrongFocus counts and ClickFocus does not. A widget
    // with a focus proxy is left out because the proxy takes the focus in its place and is counted
    // on its own.
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy();
}

QString accessibleName(QWidget& widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&widget);
    // A widget without an accessible interface gives an empty name, and so does a name of nothing
    // but spaces once simplified; the Tab test treats both as unnamed.
    return accessible ? accessible->text(QAccessible::Name).simplified() : QString();
}

QString describe(QWidget* widget)
{
    // Null is allowed, so a failure message can also tell that the focus went nowhere. Both values
    // go into one arg() call, so a percent sign in a name is not taken for a place to fill.
    return widget ? QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                   accessibleName(*widget))
                  : QStringLiteral("nothing");
}

// Whether the widget is in sight on its page: inside the part of the scroll area on screen, or
// across all of it when it is the taller.
bool inSight(const QWidget& widget)
{
    const QScrollArea* area = nullptr;
    // Stops at the nearest scroll area above the widget. A widget outside any scroll area counts
    // as in sight.
    for (const QWidget* up = widget.parentWidget(); up && !area; up = up->parentWidget()) {
        area = qobject_cast<const QScrollArea*>(up);
    }
    if (!area) {
        return true;
    }
    const QRect shown = area->viewport()->rect();
    // The place is in the viewport's coordinates, so it has a negative top when the widget is
    // scrolled off above.
    const QRect at(widget.mapTo(area->viewport(), QPoint()), widget.size());
    // A widget taller than the viewport can never fit, so any overlap with the visible part is
    // enough.
    if (at.height() > shown.height()) {
        return at.intersects(shown);
    }
    // Only the height matters here. In a viewport 400 high, a control 30 high at y = 380 ends at
    // 409, past the last visible row 399, and is out of sight.
    return at.top() >= shown.top() && at.bottom() <= shown.bottom();
}

// The key pressed where the focus is, as the keyboard sends it; returns where the focus goes.
QWidget* pressWhereTheFocusIs(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // With the focus nowhere, no key is sent and the result is null, which ends the Tab loop
    // below. Otherwise the focus is read again after the key, as the press may have moved it.
    QWidget* focused = QApplication::focusWidget();
    if (focused) {
        QTest::keyClick(focused, key, modifiers);
    }
    return QApplication::focusWidget();
}

}  // namespace

Q_DECLARE_METATYPE(MainWindowSection)

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void sectionsInSidebarOrder()
    {
        QStringList raw, labels, symbols;
        for (const MainWindowSectionInfo& info : mainWindowSections()) {
            raw << info.rawValue;
            labels << info.label;
            symbols << info.symbol;
            // Looks each section up in both directions, so two sections sharing a raw value would
            // fail here.
            QCOMPARE(mainWindowSectionFromRawValue(info.rawValue), info.section);
            QCOMPARE(mainWindowSectionInfo(info.section).rawValue, info.rawValue);
        }
        QCOMPARE(raw, (QStringList{"home", "vocabulary", "shortcuts", "general", "sound", "models", "history"}));
        QCOMPARE(labels, (QStringList{"Home", "Vocabulary", "Shortcuts", "General", "Sound", "Models library",
                                      "History"}));
        QCOMPARE(symbols, (QStringList{"house", "text.book.closed", "keyboard", "gearshape", "speaker.wave.2",
                                       "square.stack", "clock"}));
        // Raw values are matched by case: "home" is one, while "Home" is only its label.
        QVERIFY(!mainWindowSectionFromRawValue(QStringLiteral("Home")));
    }

    void theWindowAsBuilt()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        // Starting alone builds no window; the first showMainWindow() does.
        QVERIFY(!w.mainWindow.window());
        w.controller().showMainWindow();
        QMainWindow* window = w.mainWindow.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Sorbelin"));
        // The sections have all of it; the menu bar is above.
        QCOMPARE(window->centralWidget()->size(), QSize(920, 640));
        QVERIFY(window->menuBar()->isVisible());
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a bar 22 high at y
        // = 0 has its bottom at 21, and the sections begin at 22.
        QCOMPARE(window->menuBar()->geometry().bottom() + 1, window->centralWidget()->y());
        QCOMPARE(window->minimumSize(), QSize(760, 520));
        MainWindowRoot* root = rootOf(w);
        QVERIFY(root);
        QCOMPARE(sidebarRows(*root), (QStringList{"Home", "Vocabulary", "Shortcuts", "General", "Sound",
                                                  "Models library", "History"}));
        QVERIFY(root->sidebar()->minimumWidth() == 168 && root->sidebar()->maximumWidth() == 240);
        QCOMPARE(root->shownSection(), MainWindowSection::home);
        QVERIFY(w.mainWindow.holdingActivation());
        QVERIFY(w.mainWindow.didPlace());
    }

    void showsCountOnceAndCentreOnce()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        // Three shows in a row have to count as one, or a single close would not bring the count
        // back to 0.
        for (int i = 0; i < 3; ++i) {
            w.controller().showMainWindow();
        }
        QCOMPARE(w.count(), 1);
        QMainWindow* window = w.mainWindow.window();
        // Moved off the centre, so that a second centring at the next show would be noticed.
        window->move(window->pos() + QPoint(37, 23));
        const QPoint moved = window->pos();
        QVERIFY(window->close());
        QCOMPARE(w.count(), 0);
        QVERIFY(!window->isVisible());
        QVERIFY(!w.mainWindow.holdingActivation());
        // Closing a closed window gives back nothing more.
        w.mainWindow.releaseActivation();
        QCOMPARE(w.count(), 0);

        w.controller().showMainWindow();
        // Closing only hides the window: the next show brings back the same object where the user
        // left it, and counts it again.
        QCOMPARE(w.mainWindow.window(), window);
        QCOMPARE(window->pos(), moved);
        QCOMPARE(w.count(), 1);
    }

    // A wheel turned to scroll the page passes over the values on it; a control takes the wheel
    // only once the user has given it the focus.
    void theWheelChangesOnlyAFocusedControl_data()
    {
        QTest::addColumn<MainWindowSection>("section");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("index");  // among the section's controls of that kind
        QTest::newRow("typing speed") << MainWindowSection::general << "stepper" << 0;
        QTest::newRow("a General switch") << MainWindowSection::general << "switch" << 0;
        QTest::newRow("Home's range") << MainWindowSection::home << "picker" << 0;
        QTest::newRow("History's retention") << MainWindowSection::history << "picker" << 0;
        QTest::newRow("the microphone") << MainWindowSection::sound << "picker" << 0;
        QTest::newRow("the start sound") << MainWindowSection::sound << "picker" << 1;
        QTest::newRow("the stop sound") << MainWindowSection::sound << "picker" << 2;
    }
    void theWheelChangesOnlyAFocusedControl()
    {
        QFETCH(MainWindowSection, section);
        QFETCH(QString, kind);
        QFETCH(int, index);
        WindowsHarness w(nullptr, nullptr);
        QVERIFY(w.start());
        w.controller().setMainSection(section);
        w.controller().showMainWindow();
        QMainWindow* window = w.mainWindow.window();
        // At its smallest size the window is most likely to leave a page longer than its viewport,
        // so there is something to scroll.
        window->resize(window->minimumSize());
        // A control gets the keyboard focus only in an active window, so without this wait the
        // hasFocus() check further down could fail.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QWidget* detail = rootOf(w)->detail();
        QList<QWidget*> controls;
        if (kind == "stepper") {
            for (QSpinBox* each : detail->findChildren<QSpinBox*>()) {
                controls << each;
            }
        } else if (kind == "picker") {
            for (QComboBox* each : detail->findChildren<QComboBox*>()) {
                controls << each;
            }
        } else {
            for (QCheckBox* each : detail->findChildren<QCheckBox*>()) {
                controls << each;
            }
        }
        // The index counts in the order of findChildren(), so a control of the same kind added
        // earlier in the section shifts the rows above.
        QVERIFY(index < controls.size());
        QWidget& control = *controls[index];
        QScrollArea* area = nullptr;
        for (QWidget* up = control.parentWidget(); up && !area; up = up->parentWidget()) {
            area = qobject_cast<QScrollArea*>(up);
        }
        QScrollBar* page = area ? area->verticalScrollBar() : nullptr;
        // The notch that would change the value: down a stepper or a list, up from the end.
        int notches = -1;
        // On the last entry a notch down could change nothing, and the final check would fail for
        // the wrong reason. With three entries and index 2, the wheel is turned up, towards index
        // 1. A picker needs at least two entries for this test.
        if (const auto* picker = qobject_cast<QComboBox*>(&control); picker && picker->currentIndex() == picker->count() - 1) {
            notches = 1;
        } else if (const auto* stepper = qobject_cast<QSpinBox*>(&control); stepper && stepper->value() == stepper->minimum()) {
            notches = 1;
        }
        // Scrolls the control into view before the page's position is read: the wheel goes to
        // whatever lies at the control's centre, and this scrolling must not pass for that of the
        // wheel.
        if (area) {
            area->ensureWidgetVisible(&control);
        }
        const int pageBefore = page ? page->value() : 0;
        // Down the page for a notch down, up for one up.
        const bool pageCanMove = page && (notches < 0 ? pageBefore < page->maximum() : pageBefore > page->minimum());
        const int before = valueOf(control);
        QVERIFY(!control.hasFocus());

        turnWheel(control, notches);
        QCOMPARE(valueOf(control), before);
        // The wheel must not hand over the focus either, or the next notch would change the value.
        QVERIFY(!control.hasFocus());
        // Skipped where the page has no room in that direction. A page that fits has 0 as both its
        // value and its maximum, so a notch down cannot move it.
        if (pageCanMove) {
            QVERIFY2(page->value() != pageBefore, "the page did not scroll");
        }

        // A check box does not react to the wheel even with the focus, so the second half holds
        // for steppers and pickers only.
        if (kind == "switch") {
            return;
        }
        control.setFocus(Qt::TabFocusReason);
        QVERIFY(control.hasFocus());
        // Read again after the focus was given, since that can scroll the page by itself.
        const int pageFocused = page ? page->value() : 0;
        turnWheel(control, notches);
        QVERIFY(valueOf(control) != before);
        // The focused control has used up the notch, so the page must stay where it is.
        QCOMPARE(page ? page->value() : 0, pageFocused);
    }

    // From the sidebar the keyboard goes into the section: the first Tab reaches the control at
    // the top of the page, further ones go through every control of it and back to the sidebar,
    // each named for a screen reader and brought into sight on a page longer than the window;
    // Shift+Tab goes back the same way.
    void tabFromTheSidebarWalksTheSection_data()
    {
        QTest::addColumn<MainWindowSection>("section");
        // The rows come from the list of sections, so a section added there is walked too.
        for (const MainWindowSectionInfo& info : mainWindowSections()) {
            QTest::newRow(qPrintable(info.rawValue)) << info.section;
        }
    }
    void tabFromTheSidebarWalksTheSection()
    {
        QFETCH(MainWindowSection, section);
        WindowsHarness w(nullptr, nullptr);
        QVERIFY(w.start());
        w.controller().setMainSection(section);
        w.controller().showMainWindow();
        QMainWindow* window = w.mainWindow.window();
        window->resize(window->minimumSize());
        QVERIFY(QTest::qWaitForWindowActive(window));
        MainWindowRoot* root = rootOf(w);
        QWidget* detail = root->detail();

        QList<QWidget*> controls;
        // Collected after the window is shown, because takesTab() leaves out hidden widgets.
        // Scroll areas are not counted as controls, so a Tab that stops at one makes the number of
        // stops too large below.
        for (QWidget* each : detail->findChildren<QWidget*>()) {
            if (takesTab(*each) && !qobject_cast<QScrollArea*>(each)) {
                controls << each;
            }
        }
        QVERIFY(!controls.isEmpty());
        // Compares places within the section, by height first and then from the left: a control at
        // (200, 40) comes before one at (10, 60), and after one at (10, 40).
        const auto readingOrder = [detail](QWidget* a, QWidget* b) {
            const QPoint at = a->mapTo(detail, QPoint());
            const QPoint other = b->mapTo(detail, QPoint());
            return at.y() != other.y() ? at.y() < other.y() : at.x() < other.x();
        };
        // Dereferencing the result relies on the check above that there is at least one control.
        QWidget* topmost = *std::min_element(controls.begin(), controls.end(), readingOrder);

        root->sidebar()->setFocus(Qt::MouseFocusReason);
        QList<QWidget*> stops;
        QWidget* now = pressWhereTheFocusIs(Qt::Key_Tab);
        QVERIFY2(now == topmost, qPrintable(QStringLiteral("the first Tab reached %1, not %2")
                                                 .arg(describe(now), describe(topmost))));
        // Ends when the focus leaves the section or goes nowhere. The limit on the stops breaks a
        // ring of controls that never leads out: with five controls the loop ends after a sixth
        // stop, still inside the section, and the comparison with the sidebar fails.
        for (; now && detail->isAncestorOf(now) && stops.size() <= controls.size();
             now = pressWhereTheFocusIs(Qt::Key_Tab)) {
            QVERIFY2(!accessibleName(*now).isEmpty(), qPrintable(describe(now) + QStringLiteral(" has no name")));
            QVERIFY2(inSight(*now), qPrintable(describe(now) + QStringLiteral(" is out of sight")));
            stops << now;
        }
        QCOMPARE(now, root->sidebar());
        // The controls missed are named first, so a failure tells which they are. The comparison
        // of sizes after it catches the reverse, a stop that was not collected or came twice.
        QStringList missed;
        for (QWidget* control : controls) {
            if (!stops.contains(control)) {
                missed << describe(control);
            }
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("Tab passed over ") + missed.join(QStringLiteral(", "))));
        QCOMPARE(stops.size(), controls.size());

        // Back: from the first control to the sidebar, and from there round to the last one.
        stops.first()->setFocus(Qt::TabFocusReason);
        // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the key is sent in that
        // form.
        QCOMPARE(pressWhereTheFocusIs(Qt::Key_Backtab, Qt::ShiftModifier), root->sidebar());
        // The order of focus is a ring: going back from the sidebar leads to the section's last
        // control.
        QCOMPARE(pressWhereTheFocusIs(Qt::Key_Backtab, Qt::ShiftModifier), stops.last());
        QVERIFY2(inSight(*stops.last()), qPrintable(describe(stops.last()) + QStringLiteral(" is out of sight")));

        // A button leaves PageUp to the page, which scrolls up from the end.
        QScrollArea* area = detail->findChild<QScrollArea*>();
        // Applies only where the last stop is a push button and the page has been scrolled down to
        // reach it; elsewhere PageUp would have nothing to show.
        if (area && qobject_cast<QPushButton*>(stops.last()) && area->verticalScrollBar()->value() > 0) {
            const int atEnd = area->verticalScrollBar()->value();
            QCOMPARE(pressWhereTheFocusIs(Qt::Key_PageUp), stops.last());
            QVERIFY(area->verticalScrollBar()->value() < atEnd);
        }
    }

    // What the controller does with the window when it attaches itself at launch.
    void launchRules_data()
    {
        QTest::addColumn<bool>("setupComplete");
        QTest::addColumn<bool>("introduced");
        QTest::addColumn<bool>("needsShow");
        QTest::addColumn<bool>("pendingGeneral");
        QTest::addColumn<int>("setupShows");
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<MainWindowSection>("section");
        // With setup incomplete the setup window takes the place of the main one, and both the
        // pending show and the pending section are lost: the section stays home although General
        // was asked for.
        QTest::newRow("setup incomplete drops a pending show") << false << true << true << true << 1 << false
                                                              << MainWindowSection::home;
        // Nobody asked for the window here; it is shown because setup is complete and the window
        // was never introduced.
        QTest::newRow("first launch after setup introduces the window") << true << false << false << false << 0
                                                                        << true << MainWindowSection::home;
        QTest::newRow("a reopen before the controller") << true << true << true << false << 0 << true
                                                        << MainWindowSection::home;
        QTest::newRow("settings asked before the controller") << true << true << true << true << 0 << true
                                                              << MainWindowSection::general;
        QTest::newRow("nothing asked") << true << true << false << false << 0 << false << MainWindowSection::home;
    }
    void launchRules()
    {
        QFETCH(bool, setupComplete);
        QFETCH(bool, introduced);
        QFETCH(bool, needsShow);
        QFETCH(bool, pendingGeneral);
        QFETCH(int, setupShows);
        QFETCH(bool, mainShown);
        QFETCH(MainWindowSection, section);
        WindowsHarness w;
        // Both settings have to be in place before start(), as the launch decides by them.
        w.h.defaults.setBool(QStringLiteral("kib.setupComplete"), setupComplete);
        w.h.defaults.setBool(QStringLiteral("kib.mainWindowIntroduced"), introduced);
        if (pendingGeneral) {
            // No controller is attached yet, so the request can only be kept in the window object
            // until one is.
            openGeneralSettings(w.mainWindow);
        }
        // Set after the call above, so that the row's own value counts whatever that call left in
        // it.
        w.mainWindow.needsShow = needsShow;
        QVERIFY(w.start(false));
        // Runs what the launch has put on the harness's clock before the windows are looked at.
        w.h.clock.runPending();

        // A window that was never built is null, which counts as not shown.
        QCOMPARE(w.setup.window() && w.setup.window()->isVisible(), setupShows == 1);
        QCOMPARE(w.mainWindow.window() && w.mainWindow.window()->isVisible(), mainShown);
        QCOMPARE(w.controller().mainSection(), section);
        // Both requests are cleared in every row, also where setup dropped them, so neither can
        // come up later.
        QVERIFY(!w.mainWindow.needsShow);
        QVERIFY(!w.mainWindow.pendingSection);
        // Either window holds one count and no row shows both, so the expected count is 1 if one
        // of them is on screen and 0 otherwise.
        QCOMPARE(w.count(), mainShown || setupShows ? 1 : 0);
        // Once setup is complete the window has to be marked as introduced after the launch. With
        // setup incomplete this line checks nothing.
        QVERIFY(w.h.defaults.boolValue(QStringLiteral("kib.mainWindowIntroduced")) || !setupComplete);
    }

    void settingsWithAControllerOpensGeneral()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        openGeneralSettings(w.mainWindow);
        QVERIFY(w.mainWindow.window()->isVisible());
        QCOMPARE(w.controller().mainSection(), MainWindowSection::general);
        QCOMPARE(rootOf(w)->shownSection(), MainWindowSection::general);
        // With a controller attached the request is carried out at once, and nothing may be left
        // pending.
        QVERIFY(!w.mainWindow.pendingSection);
        QVERIFY(!w.mainWindow.needsShow);
    }

    void theSidebarAndTheSectionFollowEachOther()
    {
        WindowsHarness w;
        QVERIFY(w.start());
        w.controller().showMainWindow();
        MainWindowRoot* root = rootOf(w);
        QListWidget* sidebar = root->sidebar();

        // Rows follow the order of the sections from 0, so 6 is History and 4, further down, is
        // Sound.
        sidebar->setCurrentRow(6);
        QCOMPARE(w.controller().mainSection(), MainWindowSection::history);
        QCOMPARE(root->shownSection(), MainWindowSection::history);
        // A QPointer turns null when its widget is deleted, so the comparisons below never use a
        // dangling pointer.
        QPointer<QWidget> history = root->detail();

        // A click on empty space deselects; the section and its view stay.
        sidebar->clearSelection();
        QCOMPARE(w.controller().mainSection(), MainWindowSection::history);
        QCOMPARE(root->detail(), history.data());
        // The sidebar keeps its current row and selects it again, so it never stands without a
        // selected section.
        QCOMPARE(sidebar->currentRow(), 6);
        QCOMPARE(sidebar->selectedItems().size(), 1);

        // The same section again keeps its view; another one makes a fresh view.
        w.controller().setMainSection(MainWindowSection::history);
        QCOMPARE(root->detail(), history.data());
        w.controller().setMainSection(MainWindowSection::sound);
        QCOMPARE(sidebar->currentRow(), 4);
        QCOMPARE(root->shownSection(), MainWindowSection::sound);
        QVERIFY(root->detail() != history.data());
        QVERIFY(root->detail()->findChild<QLabel*>());
        // The first label found in a section's view is its title.
        QCOMPARE(root->detail()->findChild<QLabel*>()->text(), QStringLiteral("Sound"));
        w.controller().setMainSection(MainWindowSection::history);
        // Going back to History builds its view anew; the earlier one is not kept for later.
        QVERIFY(root->detail() != history.data());
    }

    void updatesHandedOverLateReachTheView()
    {
        WindowsHarness w;
        // Set to off before the start, so that the view's own update controller shows below that
        // it has read the setting.
        w.h.defaults.setBool(UpdateController::kAutomaticChecksKey, false);
        QVERIFY(w.start());
        // Before the hand-over the view has an update controller of its own, from the setting.
        w.controller().showMainWindow();
        UpdateController* own = &rootOf(w)->updates();
        QVERIFY(!own->automaticChecks());
        QVERIFY(!w.mainWindow.updates);

        platform::MemoryUserDefaults otherDefaults;
        UpdateController handedOver(otherDefaults);
        w.mainWindow.setUpdates(handedOver);
        // Addresses are compared: the window already on screen has to use the very object handed
        // over, not its own one or a copy.
        QCOMPARE(&rootOf(w)->updates(), &handedOver);
        QCOMPARE(w.mainWindow.updates, &handedOver);
        QVERIFY(w.mainWindow.window()->isVisible());

        // Before any window, the hand-over is only kept for the window built later.
        WindowsHarness early;
        QVERIFY(early.start());
        early.mainWindow.setUpdates(handedOver);
        // Handing over the updates must not build a window as a side effect.
        QVERIFY(!early.mainWindow.window());
        early.controller().showMainWindow();
        QCOMPARE(&rootOf(early)->updates(), &handedOver);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
