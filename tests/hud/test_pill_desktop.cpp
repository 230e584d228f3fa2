// SORBELIN_DESKTOP_TEST: the real pill on the headless desktop: its window and states as the
// X server sees them, a screenshot of each style, the focus of another program, a drag with
// the pointer, the tooltip of the microphone's name. It runs once more on a desktop with a
// window manager and a compositor, where the window manager decides focus and stacking and the
// pill is translucent.
#include "LineEditWindow.h"
#include "SorbelinProcess.h"
#include "TestDesktop.h"
#include "WindowShots.h"

#include "hud/ListeningHUDView.h"
#include "hud/ListeningPanel.h"
#include "hud/PanelListeningHUD.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/X11FloatingPanels.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

namespace {

using namespace windowshots;

QString tool(const QString& program, const QStringList& arguments)
{
    return SorbelinProcess::tool(program, arguments);
}

QString windowId(const QWidget& window)
{
    return QString::number(window.winId());
}

bool underWindowManager()
{
    return !qEnvironmentVariable("SORBELIN_TEST_WINDOW_MANAGER").isEmpty();
}

bool underCompositor()
{
    return !qEnvironmentVariable("SORBELIN_TEST_COMPOSITOR").isEmpty();
}

// The windows the window manager manages, from the bottom of the stack to the top.
QStringList stackingOrder()
{
    const QString text = tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QStringList windows;
    for (const QString& id : text.section(u'#', 1).split(u',', Qt::SkipEmptyParts)) {
        windows.append(QString::number(id.trimmed().toULongLong(nullptr, 16)));
    }
    return windows;
}

struct DesktopPill {
    DesktopPill() : hud({clock, defaults, panels, motion}) {}

    platform::QtClock clock;
    platform::MemoryUserDefaults defaults;
    platform::linux_::X11FloatingPanels panels;
    platform::linux_::DesktopMotionPreference motion;
    PanelListeningHUD hud;
};

}  // namespace

Q_DECLARE_METATYPE(RecordingWindowStyle)

class TestPillDesktop : public QObject {
    Q_OBJECT

private slots:
    void init() { SORBELIN_REQUIRE_DESKTOP(); }

    void eachStyleAppearsAtItsSizeWithDrawnContent_data()
    {
        QTest::addColumn<RecordingWindowStyle>("style");
        QTest::addColumn<QSize>("size");
        QTest::newRow("classic") << RecordingWindowStyle::classic << QSize(520, 140);
        QTest::newRow("mini") << RecordingWindowStyle::mini << QSize(420, 52);
        QTest::newRow("wave") << RecordingWindowStyle::siriWave << QSize(520, 140);
        QTest::newRow("orb") << RecordingWindowStyle::orb << QSize(420, 206);
        QTest::newRow("none") << RecordingWindowStyle::none << QSize();
    }
    void eachStyleAppearsAtItsSizeWithDrawnContent()
    {
        QFETCH(RecordingWindowStyle, style);
        QFETCH(QSize, size);
        DesktopPill pill;
        pill.hud.model().setDeviceName(QStringLiteral("Test-Microphone"));
        pill.hud.present(style);
        ListeningPanel& panel = pill.hud.panel();
        if (!size.isValid()) {
            QTest::qWait(300);
            QVERIFY(!isMapped(windowId(panel)));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(windowId(panel)), 5000);
        QCOMPARE(windowshots::size(windowId(panel)), size);
        // With a compositor the pill is a translucent window.
        QCOMPARE(panel.translucent(), underCompositor());
        // Speech for a while, so the visuals have something to show.
        for (int i = 1; i <= 30; ++i) {
            QList<float> levels;
            for (int k = 0; k < std::min(i, 40); ++k) {
                levels.append(0.5f + 0.3f * float(std::sin((i + k) * 0.8)));
            }
            pill.hud.model().setLevels(levels);
            QTest::qWait(33);
        }
        const QImage shot = screenshot(windowId(panel));
        QCOMPARE(shot.size(), size);
        QVERIFY(hasDrawnContent(shot));

        const QString states = tool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(panel),
                                                              QStringLiteral("_NET_WM_STATE")});
        for (const char* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
            QVERIFY2(states.contains(QLatin1String(state)), qPrintable(states));
        }
        // On every workspace: a window manager that has no sticky state (openbox) keeps the
        // window's workspace, all of them, and drops the state it does not know.
        const QString supported = tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
        if (!underWindowManager() || supported.contains(QStringLiteral("_NET_WM_STATE_STICKY"))) {
            QVERIFY2(states.contains(QStringLiteral("_NET_WM_STATE_STICKY")), qPrintable(states));
        }
        const QString desktop = tool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(panel),
                                                               QStringLiteral("_NET_WM_DESKTOP")});
        QVERIFY2(desktop.contains(QStringLiteral("= 4294967295")), qPrintable(desktop));
        pill.hud.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!isMapped(windowId(panel)), 5000);
    }

    void anotherProgramKeepsTheFocusAndItsButtonsStillWork()
    {
        LineEditWindow field(QStringLiteral("typed:"));
        QVERIFY(field.waitReady());
        QTRY_VERIFY_WITH_TIMEOUT(!focusedWindow().isEmpty(), 5000);
        const QString focus = focusedWindow();

        DesktopPill pill;
        int stops = 0;
        pill.hud.model().onStop = [&] { ++stops; };
        pill.hud.present(RecordingWindowStyle::classic);
        const QString pillWindow = windowId(pill.hud.panel());
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(pillWindow), 5000);
        QTest::qWait(200);
        QCOMPARE(focusedWindow(), focus);
        if (underWindowManager()) {
            // The other program, raised by the window manager, still finds the pill above it.
            const QString fieldWindow = tool(QStringLiteral("xdotool"),
                                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--pid"), QString::number(field.pid())})
                                            .section(u'\n', 0, 0);
            QVERIFY(!fieldWindow.isEmpty());
            tool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), fieldWindow});
            QTest::qWait(200);
            const QStringList order = stackingOrder();
            QVERIFY2(order.contains(pillWindow) && order.contains(fieldWindow), qPrintable(order.join(u' ')));
            QVERIFY2(order.indexOf(pillWindow) > order.indexOf(fieldWindow), qPrintable(order.join(u' ')));
            QCOMPARE(focusedWindow(), focus);
            QVERIFY(hasDrawnContent(screenshot(pillWindow)));
        }

        HUDCommandButton* stop = pill.hud.panel().view()->captionBar()->stopButton();
        const QPoint centre = stop->mapToGlobal(stop->rect().center());
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                         QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 5000);
        QCOMPARE(focusedWindow(), focus);
        tool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("abc")});
        QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("typed:abc"), 5000);
    }

    // The pill never takes the focus; the pointer resting on the microphone's name still shows
    // the whole name, which the pill may have shortened.
    void theMicrophonesNameShowsItsTooltip()
    {
        DesktopPill pill;
        const QString name = QStringLiteral("USB Microphone of the headset on the desk");
        pill.hud.model().setDeviceName(name);
        pill.hud.present(RecordingWindowStyle::classic);
        ListeningPanel& panel = pill.hud.panel();
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(windowId(panel)), 5000);
        QVERIFY(!panel.isActiveWindow());
        const QWidget* device = panel.view()->captionBar()->deviceLabel();
        QVERIFY(device->isVisible() && device->width() > 0);
        const QPoint over = device->mapToGlobal(QPoint(4, device->height() / 2));
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(over.x() - 1),
                                         QString::number(over.y())});
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(over.x()),
                                         QString::number(over.y())});
        QTRY_VERIFY_WITH_TIMEOUT(QToolTip::isVisible(), 5000);
        QCOMPARE(QToolTip::text(), name);
    }

    // The name takes the pointer for its tooltip, and passes a press on: a drag from it moves
    // the pill.
    void aDragFromTheMicrophonesNameMovesThePill()
    {
        DesktopPill pill;
        pill.hud.present(RecordingWindowStyle::classic);
        ListeningPanel& panel = pill.hud.panel();
        QTRY_VERIFY_WITH_TIMEOUT(isMapped(windowId(panel)), 5000);
        const QRect before = panel.geometry();
        const QWidget* device = panel.view()->captionBar()->deviceLabel();
        const QPoint grip = device->mapToGlobal(QPoint(4, device->height() / 2));
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x()),
                                         QString::number(grip.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
        QTest::qWait(100);
        tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x() - 120),
                                         QString::number(grip.y() - 90)});
        QTest::qWait(100);
        tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(savedPillOrigin(pill.defaults).has_value(), 5000);
        QCOMPARE(panel.geometry().topLeft(), before.topLeft() + QPoint(-120, -90));
    }

    void aDragWithThePointerMovesThePillAndSavesItsOrigin()
    {
        platform::MemoryUserDefaults defaults;
        QRect moved;
        {
            DesktopPill pill;
            pill.hud.present(RecordingWindowStyle::classic);
            ListeningPanel& panel = pill.hud.panel();
            QTRY_VERIFY_WITH_TIMEOUT(isMapped(windowId(panel)), 5000);
            const QRect before = panel.geometry();
            // On the bars, away from the buttons.
            const QPoint grip = before.topLeft() + QPoint(60, 30);
            tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x()),
                                             QString::number(grip.y()), QStringLiteral("mousedown"),
                                             QStringLiteral("1")});
            QTest::qWait(100);
            tool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(grip.x() - 200),
                                             QString::number(grip.y() + 150)});
            QTest::qWait(100);
            tool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(savedPillOrigin(pill.defaults).has_value(), 5000);
            moved = panel.geometry();
            QCOMPARE(moved.topLeft(), before.topLeft() + QPoint(-200, 150));
            // The Part's space: from the bottom-left corner of the 1280 × 800 screen, y up.
            const DeskPoint saved = *savedPillOrigin(pill.defaults);
            QCOMPARE(saved.x, double(moved.x()));
            QCOMPARE(saved.y, double(800 - moved.bottom() - 1));
            savePillOrigin(defaults, saved);
        }
        {
            // Another run of the application: the pill comes up where it was left.
            DesktopPill pill;
            savePillOrigin(pill.defaults, *savedPillOrigin(defaults));
            pill.hud.present(RecordingWindowStyle::classic);
            QTRY_VERIFY_WITH_TIMEOUT(isMapped(windowId(pill.hud.panel())), 5000);
            QCOMPARE(pill.hud.panel().geometry(), moved);
            // Resetting centres it on the screen under the mouse and forgets the origin.
            pill.hud.resetPosition();
            QVERIFY(!savedPillOrigin(pill.defaults));
            const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
            QCOMPARE(pill.hud.panel().geometry().center(), free.center());
        }
    }
};

QTEST_MAIN(TestPillDesktop)
#include "test_pill_desktop.moc"
