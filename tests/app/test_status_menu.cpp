/*
 * Checks the status menu first as plain data, where a state is turned into rows, labels, shortcuts
 * and a tray appearance, and then as a live view on screen. Tests of the rows start from
 * readyState(), idle with everything granted, and change just the fields they are about, so a
 * difference in the rows comes from those fields. The live test feeds the view through
 * SettableSource: set() stores a state and announces it, the test waits for the view to catch up,
 * and triggered rows come back as recorded actions.
 */
#include "app/StatusMenuModel.h"
#include "app/StatusMenuView.h"
#include "app/TrayAppearance.h"

#include <QtTest>

namespace {

// The visible rows by title, with "-" marking a disabled row; separators and the submenu's
// entries left out.
QStringList titles(const QList<StatusMenuRow>& rows)
{
    QStringList out;
    for (const auto& row : rows) {
        // Skipped so that the expected lists fix the order of the rows but not how they are
        // grouped.
        if (row.kind == StatusMenuRow::Kind::separator) {
            continue;
        }
        // The parentheses are needed, as the conditional binds more loosely than both + and <<.
        out << (row.enabled ? QString() : QStringLiteral("-")) + row.title;
    }
    return out;
}

// The first row with this action, or null when there is none. The pointer leads into the caller's
// list, so that list must be a named variable that outlives it, not a temporary.
const StatusMenuRow* findRow(const QList<StatusMenuRow>& rows, StatusMenuAction action)
{
    for (const auto& row : rows) {
        if (row.action == action) {
            return &row;
        }
    }
    return nullptr;
}

// The baseline leaves some fields at their defaults, and tests below rely on that: no take is kept
// for a retry, the device list is empty, the system default is checked, and the hotkey is
// Ctrl+Alt+Space.
StatusMenuState readyState()
{
    StatusMenuState state;
    state.status = KibStatus::idle();
    state.microphoneAuthorized = true;
    state.accessibilityTrusted = true;
    state.hotkeyRegistered = true;
    state.microphoneTitle = QStringLiteral("Built-in (default)");
    state.systemDefaultLabel = QStringLiteral("System Default (Built-in)");
    state.version = QStringLiteral("0.1.0");
    return state;
}

// A source whose state the test sets, recording what the menu asks of it.
class SettableSource final : public StatusMenuSource {
public:
    // Writing this field directly announces nothing, which suits a state set before the view
    // exists. Once a view is listening, use set().
    StatusMenuState state = readyState();
    QList<QPair<StatusMenuAction, QString>> performed;

    StatusMenuState menuState() const override { return state; }
    void perform(StatusMenuAction action, const QString& microphoneUID) override
    {
        performed.append({action, microphoneUID});
    }
    // Empty because the state is the test's own: opening the menu must not alter it.
    void menuWillAppear() override {}
    void set(const StatusMenuState& next)
    {
        // Stored before the signal, so that a listener which calls menuState() from its slot reads
        // the new state and not the old one.
        state = next;
        emit changed();
    }
};

// Matches the whole text, check mark included, and looks only at this menu's own actions; for a
// submenu's entry, pass the submenu. The menu may replace its actions when the state changes, so
// look them up again after a change instead of keeping the pointer.
QAction* actionTitled(const QMenu& menu, const QString& title)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

}  // namespace

class TestStatusMenu : public QObject {
    Q_OBJECT

private slots:
    void allGrantedStartsWithStatusThenToggle()
    {
        // The whole list is compared, so a row that is added, lost or moved fails here. The status
        // and version rows are disabled because they only inform.
        const QStringList expected = {
            QStringLiteral("-Idle"),          QStringLiteral("Toggle Recording"),
            QStringLiteral("Transcribe File…"), QStringLiteral("Open Sorbelin"),
            QStringLiteral("History…"),       QStringLiteral("Setup…"),
            QStringLiteral("Settings…"),      QStringLiteral("Built-in (default)"),
            QStringLiteral("-Version 0.1.0"), QStringLiteral("Check for Updates…"),
            quitLabel(),
        };
        QCOMPARE(titles(statusMenuRows(readyState())), expected);
    }

    void missingPermissionsAndFailedHotkeyAddRows()
    {
        StatusMenuState state = readyState();
        state.microphoneAuthorized = false;
        state.accessibilityTrusted = false;
        state.hotkeyRegistered = false;
        // The hints stand between the status and the toggle, so the first five rows cover them.
        // The two permission rows can be chosen, while the hotkey row is disabled and just tells
        // of the failure.
        const QStringList rows = titles(statusMenuRows(state)).mid(0, 5);
        const QStringList expected = {
            QStringLiteral("-Idle"),
            QStringLiteral("Microphone: enable…"),
            QStringLiteral("Accessibility: enable auto-paste…"),
            QStringLiteral("-Hotkey failed to register — another app may own it."),
            QStringLiteral("Toggle Recording"),
        };
        QCOMPARE(rows, expected);
    }

    void enablingFollowsStatus_data()
    {
        QTest::addColumn<KibStatus>("status");
        QTest::addColumn<QString>("statusLine");
        QTest::addColumn<bool>("toggleEnabled");
        QTest::addColumn<bool>("fileEnabled");
        QTest::newRow("idle") << KibStatus::idle() << "Idle" << true << true;
        // The one status where the two rows differ: the toggle must stay enabled to end the take,
        // while a file has to wait until it is over.
        QTest::newRow("listening") << KibStatus::listening() << "Listening…" << true << false;
        QTest::newRow("error") << KibStatus::error("x") << "Error: x" << true << true;
        QTest::newRow("notice") << KibStatus::notice("Copied") << "Copied" << true << true;
        // The menu puts "Loading: " before the status's own text, as it puts "Error: " before an
        // error. The texts of a notice and of transcribing stand alone.
        QTest::newRow("loading") << KibStatus::loading("Downloading base.en…") << "Loading: Downloading base.en…"
                                 << false << false;
        QTest::newRow("transcribing") << KibStatus::transcribing("Transcribing…") << "Transcribing…" << false
                                      << false;
    }
    void enablingFollowsStatus()
    {
        QFETCH(KibStatus, status);
        QFETCH(QString, statusLine);
        QFETCH(bool, toggleEnabled);
        QFETCH(bool, fileEnabled);
        StatusMenuState state = readyState();
        state.status = status;
        // Kept in a variable because findRow() returns pointers into it.
        const auto rows = statusMenuRows(state);
        QCOMPARE(rows.first().title, statusLine);
        QVERIFY(!rows.first().enabled);
        QCOMPARE(findRow(rows, StatusMenuAction::toggleRecording)->enabled, toggleEnabled);
        QCOMPARE(findRow(rows, StatusMenuAction::transcribeFile)->enabled, fileEnabled);
    }

    void retryRowShownWhenKeptEnabledWhenAllowed_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("allowed");
        // A retry is allowed here although no take is kept, which shows that the permission alone
        // adds no row. Being kept decides whether the row exists, being allowed only whether it is
        // enabled.
        QTest::newRow("nothing kept") << false << true;
        QTest::newRow("kept, retry allowed") << true << true;
        QTest::newRow("kept while listening") << true << false;
    }
    void retryRowShownWhenKeptEnabledWhenAllowed()
    {
        QFETCH(bool, kept);
        QFETCH(bool, allowed);
        StatusMenuState state = readyState();
        state.canRetryLastTake = kept;
        state.canRetryNow = allowed;
        const auto rows = statusMenuRows(state);
        const auto* row = findRow(rows, StatusMenuAction::retryLastTake);
        QCOMPARE(row != nullptr, kept);
        if (row) {
            QCOMPARE(row->title, QStringLiteral("Retry Last Take"));
            QCOMPARE(row->enabled, allowed);
        }
    }

    void toggleShortcutAndLabel_data()
    {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("label");
        // A key that Qt can show as a shortcut leaves the label plain: 49 with option gives
        // Alt+Space beside "Toggle Recording".
        QTest::newRow("option-space") << 49u << HotkeyChord::option << "Alt+Space" << "Toggle Recording";
        // Key code 0 is a real key, A, so zero must not be taken to mean that no key is set.
        QTest::newRow("control-option letter") << 0u << (HotkeyChord::control | HotkeyChord::option) << "Ctrl+Alt+A"
                                               << "Toggle Recording";
        QTest::newRow("command-shift return") << 36u << (HotkeyChord::command | HotkeyChord::shift)
                                              << "Meta+Shift+Return" << "Toggle Recording";
        // Without a shortcut to show, the chord moves into the label, so that the user can still
        // read it: 96 with option becomes "(Alt+F5)". A code without a name is written as its
        // number, as in the next row.
        QTest::newRow("F5 has no key equivalent") << 96u << HotkeyChord::option << ""
                                                  << "Toggle Recording (Alt+F5)";
        QTest::newRow("unnamed key") << 200u << HotkeyChord::control << "" << "Toggle Recording (Ctrl+Key 200)";
    }
    void toggleShortcutAndLabel()
    {
        QFETCH(quint32, keyCode);
        QFETCH(quint32, modifiers);
        QFETCH(QString, shortcut);
        QFETCH(QString, label);
        const HotkeyChord chord{keyCode, modifiers};
        const auto sequence = toggleShortcut(chord);
        // A missing sequence is compared as an empty text, so one column serves both cases. The
        // portable form does not depend on the platform or the language.
        QCOMPARE(sequence ? sequence->toString(QKeySequence::PortableText) : QString(), shortcut);
        QCOMPARE(toggleLabel(chord), label);
    }

    void eventModifiersIgnoreUnknownBits()
    {
        // Six bits go in and four modifiers come out. Bits without a Qt counterpart are dropped,
        // and the comparison is exact, so none of them may leak into the result.
        QCOMPARE(eventModifiers(0x1000 | 0x800 | 0x200 | 0x100 | 0x1 | 0x4000),
                 Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        QCOMPARE(eventModifiers(0), Qt::KeyboardModifiers());
    }

    void microphoneSubmenuMarksTheChosenEntry_data()
    {
        QTest::addColumn<bool>("defaultChecked");
        QTest::addColumn<bool>("usbChecked");
        QTest::addColumn<QStringList>("entries");
        // The mark follows the flags in the state and is not worked out from names: Built-in is
        // the default device here, yet its own entry stays unmarked.
        QTest::newRow("system default") << true << false
                                        << QStringList{"✓ System Default (Built-in)", "Built-in", "USB"};
        QTest::newRow("saved device connected") << false << true
                                                << QStringList{"System Default (Built-in)", "Built-in", "✓ USB"};
    }
    void microphoneSubmenuMarksTheChosenEntry()
    {
        QFETCH(bool, defaultChecked);
        QFETCH(bool, usbChecked);
        QFETCH(QStringList, entries);
        StatusMenuState state = readyState();
        state.systemDefaultChecked = defaultChecked;
        state.microphones = {{QStringLiteral("a"), QStringLiteral("Built-in"), false},
                             {QStringLiteral("b"), QStringLiteral("USB"), usbChecked}};
        const auto rows = statusMenuRows(state);
        const auto submenu = std::find_if(rows.begin(), rows.end(),
                                          [](const auto& r) { return r.kind == StatusMenuRow::Kind::submenu; });
        QVERIFY(submenu != rows.end());
        QCOMPARE(titles(submenu->children), entries);
        // The system default takes index 0, so the devices begin at 1 and USB, the second of them,
        // is at 2.
        QCOMPARE(submenu->children[0].action, StatusMenuAction::useSystemDefaultMicrophone);
        QCOMPARE(submenu->children[2].action, StatusMenuAction::selectMicrophone);
        // The entry carries the device's UID, as its title would not tell two devices of one name
        // apart.
        QCOMPARE(submenu->children[2].microphoneUID, QStringLiteral("b"));
    }

    void trayTitleAndSymbolFollowStatus_data()
    {
        QTest::addColumn<KibStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        // Only the kind of status reaches the tray title; the text "Loading base.en…" does not.
        QTest::newRow("loading") << KibStatus::loading("Loading base.en…") << "Sorbelin · loading"
                                 << "arrow.down.circle";
        QTest::newRow("transcribing") << KibStatus::transcribing("x") << "Sorbelin · transcribing"
                                      << "ellipsis.circle";
        QTest::newRow("error") << KibStatus::error("x") << "Sorbelin · error" << "exclamationmark.triangle";
        // A notice looks like idle in the tray, so its text is seen only in the menu.
        QTest::newRow("notice") << KibStatus::notice("Copied") << "Sorbelin" << "mic";
        QTest::newRow("idle") << KibStatus::idle() << "Sorbelin" << "mic";
        QTest::newRow("listening") << KibStatus::listening() << "Sorbelin · listening" << "mic.fill";
    }
    void trayTitleAndSymbolFollowStatus()
    {
        QFETCH(KibStatus, status);
        QFETCH(QString, title);
        QFETCH(QString, symbol);
        const TrayAppearance appearance = trayAppearance(status);
        QCOMPARE(appearance.title, title);
        QCOMPARE(traySymbolName(appearance.symbol), symbol);
    }

    void everySymbolDrawsSomething()
    {
        for (auto symbol : {TraySymbol::mic, TraySymbol::micFill, TraySymbol::arrowDownCircle,
                            TraySymbol::ellipsisCircle, TraySymbol::exclamationTriangle}) {
            // On a scaled display the image can be larger than 22 by 22, so the loops go by its
            // own size.
            const QImage image = trayIcon(symbol).pixmap(22, 22).toImage();
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
                }
            }
            // Of the 484 pixels in a 22 by 22 image, more than 20 must be at least partly opaque,
            // so a few stray dots do not pass for a drawing.
            QVERIFY2(inked > 20, qPrintable(traySymbolName(symbol)));
        }
    }

    void describeListsEnablingTitlesAndShortcuts()
    {
        StatusMenuState state = readyState();
        const QString text = StatusMenuView::describe(statusMenuRows(state));
        // Each line holds the enabling, the title and the shortcut, divided by tabs. The tab
        // before the shortcut stays even when there is none, as after Idle.
        QVERIFY(text.startsWith(QStringLiteral("disabled\tIdle\t\nenabled\tToggle Recording\tCtrl+Alt+Space\n")));
        // Entries of the submenu follow in the same form, indented by two spaces.
        QVERIFY(text.contains(QStringLiteral("  enabled\t✓ System Default (Built-in)\t\n")));
        QVERIFY(text.endsWith(QStringLiteral("enabled\t") + quitLabel() + QStringLiteral("\tCtrl+Q\n")));
    }

    // The state changes while the menu is open, as a model's loading counts up: the row the
    // keyboard is on stays chosen, an open submenu stays open, and a row chosen afterwards
    // runs what the row now says.
    void anOpenMenuFollowsTheStateWithoutLosingItsPlace()
    {
        // Declared before the view that reads from it, so it is destroyed after the view.
        SettableSource source;
        StatusMenuState loading = readyState();
        loading.status = KibStatus::loading(QStringLiteral("10%"));
        source.state = loading;
        StatusMenuView menu(source);
        menu.popup(QPoint(10, 10));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));

        QAction* home = actionTitled(menu, QStringLiteral("Open Sorbelin"));
        QVERIFY(home);
        menu.setActiveAction(home);
        loading.status = KibStatus::loading(QStringLiteral("60%"));
        source.set(loading);
        QTRY_COMPARE(menu.actions().first()->text(), QStringLiteral("Loading: 60%"));
        // The same action object must still be active: its neighbour's text was changed in place,
        // and nothing was made anew under the keyboard.
        QCOMPARE(menu.activeAction(), home);

        // A QPointer turns null when its menu is deleted, so the checks below can tell a submenu
        // that was kept from one that was replaced.
        QPointer<QMenu> microphones = actionTitled(menu, QStringLiteral("Built-in (default)"))->menu();
        QVERIFY(microphones);
        microphones->popup(QPoint(200, 10));
        QVERIFY(QTest::qWaitForWindowExposed(microphones));
        StatusMenuState ready = readyState();
        // The title of the submenu's row changes together with its entries, to show that neither
        // change closes it.
        ready.microphoneTitle = QStringLiteral("USB (default)");
        ready.systemDefaultChecked = false;
        ready.microphones = {{QStringLiteral("usb"), QStringLiteral("USB"), true}};
        source.set(ready);
        QTRY_COMPARE(menu.actions().first()->text(), QStringLiteral("Idle"));
        QVERIFY(microphones && microphones->isVisible());
        // The row is found under its new title and must still hold the very submenu that was
        // opened.
        QCOMPARE(actionTitled(menu, QStringLiteral("USB (default)"))->menu(), microphones.data());
        // The submenu grew a row: its own entries are made anew, in the same submenu.
        QCOMPARE(microphones->actions().size(), 2);
        actionTitled(*microphones, QStringLiteral("✓ USB"))->trigger();
        // The recorded UID is the one from the new state, so the triggered entry runs what it now
        // says.
        QCOMPARE(source.performed.last(), qMakePair(StatusMenuAction::selectMicrophone, QStringLiteral("usb")));

        // A row of its own for a missing permission: the menu is made anew, and its rows still
        // run what they say.
        const qsizetype rowsBefore = menu.actions().size();
        StatusMenuState untrusted = readyState();
        untrusted.accessibilityTrusted = false;
        source.set(untrusted);
        QTRY_COMPARE(menu.actions().size(), rowsBefore + 1);
        // The old submenu must really be deleted and not just taken out of the menu. That can come
        // later than the new rows, so it has a wait of its own.
        QTRY_VERIFY(microphones.isNull());
        // Looked up again, because the action found at the start belonged to the rows that were
        // replaced.
        actionTitled(menu, QStringLiteral("Open Sorbelin"))->trigger();
        QCOMPARE(source.performed.last().first, StatusMenuAction::openHome);
        menu.hide();
    }
};

// A full application is needed here, as the tests draw pixmaps and open menus.
QTEST_MAIN(TestStatusMenu)
#include "test_status_menu.moc"
