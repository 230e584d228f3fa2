/*
 * Runs the real menu source over a live controller and checks both directions: what the controller
 * publishes shows up in the menu state, and what the menu performs reaches the controller, the
 * stored defaults, the windows or the quit callback. MenuHarness adds the source to the action
 * harness; the pointer is null until start() succeeds, so tests call that first. Where an effect
 * comes through the harness's clock, the test runs the pending work before it looks.
 */
#include "../dictation/ActionHarness.h"

#include "app/AppVersion.h"
#include "app/ControllerMenuSource.h"
#include "dictation/updates/UpdateController.h"

namespace {

struct MenuHarness : ActionHarness {
    MenuHarness()
    {
        // Added before the controller starts. Next to the USB microphone, which the tests expect
        // as the system default, it gives the submenu a second device to choose.
        audioDevices.addInput(8, QStringLiteral("headset"), QStringLiteral("Headset"));
    }
    bool start()
    {
        if (!startWithActions()) {
            return false;
        }
        // Has to follow the start, as it dereferences the controller. Quitting only raises a
        // counter, so the test process lives on.
        source = std::make_unique<ControllerMenuSource>(ControllerMenuSource::Services{
            *controller, updates, inserter, defaults, clock, [this] { ++quits; }});
        return true;
    }
    StatusMenuRow microphoneMenu() const
    {
        // The rows are built anew from the current state, so a selection made just before is seen.
        // The row is returned as a copy because the list ends with the loop.
        for (const auto& row : statusMenuRows(source->menuState())) {
            if (row.kind == StatusMenuRow::Kind::submenu) {
                return row;
            }
        }
        return {};
    }
    QStringList microphoneEntries() const
    {
        QStringList entries;
        for (const auto& row : microphoneMenu().children) {
            entries << row.title;
        }
        return entries;
    }

    platform::MemoryUserDefaults updateDefaults;
    UpdateController updates{updateDefaults};
    // Declared after the update controller it is given, and so destroyed before it.
    std::unique_ptr<ControllerMenuSource> source;
    int quits = 0;
};

}  // namespace

class TestControllerMenu : public QObject {
    Q_OBJECT

private slots:
    void rowsFollowThePublishedFields()
    {
        MenuHarness h;
        QVERIFY(h.start());
        int changes = 0;
        connect(h.source.get(), &StatusMenuSource::changed, h.source.get(), [&] { ++changes; });
        h.pressToggle();
        // How many changes were announced is left open, since one toggle can alter several
        // published fields.
        QVERIFY(changes > 0);
        const StatusMenuState state = h.source->menuState();
        QCOMPARE(state.status, KibStatus::listening());
        QCOMPARE(state.hotkey, h.controller->hotkey());
        QCOMPARE(state.hotkeyRegistered, h.controller->hotkeyRegistered());
        QCOMPARE(state.microphoneAuthorized, h.controller->microphoneAuthorized());
        QCOMPARE(state.accessibilityTrusted, h.controller->accessibilityTrusted());
        QCOMPARE(state.version, QStringLiteral("0.1.0"));
        h.controller->cancelTake();
        h.settle();
    }

    void microphoneSubmenuMarksTheResolvedDevice_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        const QString systemDefault = QStringLiteral("System Default (USB Microphone)");
        // The title names the device first and the entry names the default first. While the
        // default is in force its entry alone is marked, not the plain entry of the same device.
        QTest::newRow("no saved device") << "" << "USB Microphone (System Default)"
                                         << QStringList{"✓ " + systemDefault, "Headset", "USB Microphone"};
        QTest::newRow("saved device connected") << "headset" << "Headset"
                                                << QStringList{systemDefault, "✓ Headset", "USB Microphone"};
        // A saved device that is absent gives the same menu as no saved device at all.
        QTest::newRow("saved device not connected") << "gone" << "USB Microphone (System Default)"
                                                    << QStringList{"✓ " + systemDefault, "Headset", "USB Microphone"};
    }
    void microphoneSubmenuMarksTheResolvedDevice()
    {
        QFETCH(QString, saved);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        MenuHarness h;
        QVERIFY(h.start());
        // An empty column means no choice was made, so nothing is selected, rather than an empty
        // UID.
        if (!saved.isEmpty()) {
            h.controller->selectInputDevice(saved);
        }
        QCOMPARE(h.microphoneMenu().title, title);
        QCOMPARE(h.microphoneEntries(), entries);
    }

    void actionsReachTheController()
    {
        MenuHarness h;
        QVERIFY(h.start());
        h.controller->selectInputDevice(QStringLiteral("headset"));
        h.source->perform(StatusMenuAction::useSystemDefaultMicrophone, {});
        // Following the system default is stored as the absence of the key, so the choice saved
        // just before must be gone.
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.inputDeviceUID")));
        QCOMPARE(h.controller->savedInputUID(), std::nullopt);

        h.source->perform(StatusMenuAction::selectMicrophone, QStringLiteral("headset"));
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.inputDeviceUID")),
                 std::optional<QString>(QStringLiteral("headset")));

        h.source->perform(StatusMenuAction::openHistory, {});
        QCOMPARE(h.controller->mainSection(), MainWindowSection::history);
        // The section changes at once, but the window is counted only after the pending work has
        // run.
        h.clock.runPending();
        QCOMPARE(h.mainWindow.shows, 1);
        h.source->perform(StatusMenuAction::openSettings, {});
        QCOMPARE(h.controller->mainSection(), MainWindowSection::general);
        h.source->perform(StatusMenuAction::openSetup, {});
        h.clock.runPending();
        QCOMPARE(h.setupWindow.shows, 1);
        // Setup has a window of its own and leaves the main window's section where openSettings
        // put it.
        QCOMPARE(h.controller->mainSection(), MainWindowSection::general);
        h.source->perform(StatusMenuAction::openHome, {});
        QCOMPARE(h.controller->mainSection(), MainWindowSection::home);

        h.source->perform(StatusMenuAction::toggleRecording, {});
        h.clock.runPending();
        QCOMPARE(h.controller->status(), KibStatus::listening());
        h.source->perform(StatusMenuAction::toggleRecording, {});
        QVERIFY(h.settle());

        h.source->perform(StatusMenuAction::quit, {});
        QCOMPARE(h.quits, 1);
    }

    void openingTheMenuRefreshesPermissions()
    {
        MenuHarness h;
        QVERIFY(h.start());
        h.accessibility.trusted = false;
        // The permission was withdrawn without the controller noticing: it keeps its last reading
        // until the menu is about to open.
        QVERIFY(h.controller->accessibilityTrusted());
        h.source->menuWillAppear();
        QVERIFY(!h.controller->accessibilityTrusted());
        const QList<StatusMenuRow> rows = statusMenuRows(h.source->menuState());
        // Row 0 is the status. The microphone is still authorized and adds no row, so this hint
        // comes at 1.
        QCOMPARE(rows[1].title, QStringLiteral("Accessibility: enable auto-paste…"));
    }

    void versionFallsBackWhenUnset()
    {
        // The version is process-wide and is not put back afterwards. Qt Test runs the slots in
        // the order they are declared, so the tests above have finished before it changes.
        QCoreApplication::setApplicationVersion(QString());
        QCOMPARE(appVersionString(), QStringLiteral("0.1.0"));
        QCoreApplication::setApplicationVersion("2.3.1");
        QCOMPARE(appVersionString(), QStringLiteral("2.3.1"));
    }
};

QTEST_MAIN(TestControllerMenu)
#include "test_controller_menu.moc"
