/*
 * Drives the whole recording pill, from PanelListeningHUD down to painted pixels, on a made-up
 * desk of two screens with a clock the tests advance by hand. Pill builds the HUD with its
 * services; a test sets the mouse, screens, settings or model, calls present or show, and reads
 * back the panel's frame, opacity, labels or image. present places the pill afresh, while show
 * restyles it where it stands. Frames are compared in desk coordinates, whose origin is at the
 * bottom left, so they pass through DeskCoordinates on the way from or to Qt.
 */
#include "ReadableLabels.h"
#include "VirtualClock.h"

#include "hud/HotkeyChips.h"
#include "hud/ListeningHUDView.h"
#include "hud/ListeningPanel.h"
#include "hud/PanelListeningHUD.h"
#include "hud/PillVisuals.h"
#include "input/HotkeyChord.h"
#include "platform/FloatingPanels.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

namespace {

DeskRect rect(double x, double y, double w, double h)
{
    return {{x, y}, {w, h}};
}

// One 1280 × 800 screen with a 24-point top bar, and a second one to its right.
const DeskScreen kMain{rect(0, 0, 1280, 800), rect(0, 0, 1280, 776)};
// Desk y grows upwards, so the top bar shortens the first screen's visible height to 776 and
// leaves its y at 0. This screen has no bar: both its rectangles are the same.
const DeskScreen kSecond{rect(1280, 0, 1920, 1080), rect(1280, 0, 1920, 1080)};

// One object serves as two services, the panel platform and the motion preference, and is passed
// twice to the HUD. Tests flip its fields between calls to change what the HUD is told.
class ScriptedPanels final : public platform::FloatingPanels, public platform::MotionPreference {
public:
    bool translucencyAvailable() const override { return translucent; }
    void prepareToShow(QWidget&) override { ++prepared; }
    bool reduceMotion() const override { return reduce; }

    bool translucent = false;
    bool reduce = false;
    int prepared = 0;
};

// A pill on a made-up desk whose primary screen is the first one.
struct Pill {
    // The lambdas hold this and return the current members, so a test can unplug a screen or move
    // the mouse after the HUD is built. A Pill must therefore stay at one address.
    Pill()
    {
        PillDeskSource desk;
        desk.screens = [this] { return screens; };
        desk.mouse = [this] { return mouse; };
        desk.coordinates = [] { return DeskCoordinates(QRect(0, 0, 1280, 800)); };
        hud = std::make_unique<PanelListeningHUD>(PanelListeningHUD::Services{clock, defaults, panels, panels, desk});
    }

    // Qt measures y down from the top of the primary screen, so both directions need its
    // rectangle. A classic pill at desk y 318 has its top at 318 + 140 = 458, which is Qt y 800 -
    // 458 = 342.
    DeskRect frame() const { return DeskCoordinates(QRect(0, 0, 1280, 800)).fromQt(hud->panel().geometry()); }
    DeskRect target(RecordingWindowStyle style) const
    {
        return DeskCoordinates(QRect(0, 0, 1280, 800)).fromQt(hud->targetFrame(style));
    }
    void moveTo(DeskPoint origin)
    {
        hud->panel().setGeometry(DeskCoordinates(QRect(0, 0, 1280, 800)).toQt({origin, frame().size}));
    }
    PillCaptionBar& caption() const { return *hud->panel().view()->captionBar(); }

    VirtualClock clock;
    platform::MemoryUserDefaults defaults;
    ScriptedPanels panels;
    QList<DeskScreen> screens{kMain, kSecond};
    DeskPoint mouse{100, 100};
    // Declared last so that it is destroyed first, while the clock, settings and panels still
    // exist.
    std::unique_ptr<PanelListeningHUD> hud;
};

// Samples every third pixel in both directions and asks for more than 8 distinct colours. A panel
// filled with one flat colour gives 1 and fails; antialiased edges and gradients bring many.
bool hasDrawnContent(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours.size() > 8;
}

}  // namespace

// QCOMPARE finds this overload by the argument's type and prints both frames when they differ. The
// returned text is on the heap and Qt Test frees it.
char* toString(const DeskRect& r)
{
    return QTest::toString(
        QStringLiteral("(%1, %2, %3 x %4)").arg(r.origin.x).arg(r.origin.y).arg(r.size.width).arg(r.size.height));
}

Q_DECLARE_METATYPE(RecordingWindowStyle)
Q_DECLARE_METATYPE(DeskRect)
Q_DECLARE_METATYPE(DeskPoint)

class TestListeningPill : public QObject {
    Q_OBJECT

private slots:
    void theModelStartsAsTheTableSays()
    {
        ListeningHUDModel model;
        QCOMPARE(model.deviceName(), QStringLiteral("Default"));
        QVERIFY(model.levels().isEmpty());
        // The chord a user without settings has.
        platform::MemoryUserDefaults nothingStored;
        QCOMPARE(model.stopHint(), HotkeyChord::loadToggle(nothingStored).displayText());
        QVERIFY(model.showsCancelHint());
        QCOMPARE(model.cancelHint(), QStringLiteral("esc"));
        QCOMPARE(model.style(), RecordingWindowStyle::classic);
        QCOMPARE(model.phase(), PillPhase::listening());
        QVERIFY(!model.animating());
        // A bare model has no drag handler; the one inside PanelListeningHUD does, and
        // aDragIsKeptOnScreenAndRemembered calls it.
        QVERIFY(!model.onDragEnded);
    }

    void presentCentresThePillOnTheScreenUnderTheMouseAndFadesIn_data()
    {
        QTest::addColumn<RecordingWindowStyle>("style");
        QTest::addColumn<DeskPoint>("mouse");
        QTest::addColumn<DeskRect>("frame");
        // Centred in the visible frame, not the whole screen: x = (1280 - 520) / 2 = 380 and y =
        // (776 - 140) / 2 = 318.
        QTest::newRow("classic on the main screen") << RecordingWindowStyle::classic << DeskPoint{100, 100}
                                                    << rect(380, 318, 520, 140);
        QTest::newRow("mini on the second screen") << RecordingWindowStyle::mini << DeskPoint{2000, 900}
                                                   << rect(2030, 514, 420, 52);
        QTest::newRow("orb") << RecordingWindowStyle::orb << DeskPoint{100, 100} << rect(430, 285, 420, 206);
        QTest::newRow("wave") << RecordingWindowStyle::siriWave << DeskPoint{100, 100} << rect(380, 318, 520, 140);
    }
    void presentCentresThePillOnTheScreenUnderTheMouseAndFadesIn()
    {
        QFETCH(RecordingWindowStyle, style);
        QFETCH(DeskPoint, mouse);
        QFETCH(DeskRect, frame);
        Pill pill;
        pill.mouse = mouse;
        // Left-over levels must be cleared by present, or the new pill would begin with the last
        // recording's sound.
        pill.hud->model().setLevels({0.4f});
        pill.hud->present(style);
        QVERIFY(pill.hud->isPanelVisible());
        QCOMPARE(pill.frame(), frame);
        QVERIFY(pill.hud->model().levels().isEmpty());
        QCOMPARE(pill.hud->model().style(), style);
        QVERIFY(pill.hud->model().animating());
        QCOMPARE(pill.panels.prepared, 1);
        QCOMPARE(pill.hud->panel().windowOpacity(), 0.0);
        // The fade is sampled about halfway and then after 0.13 s in all, when it has to be
        // complete. The wide band around 0.5 leaves the easing free.
        pill.clock.advance(0.06);
        QVERIFY(pill.hud->panel().windowOpacity() > 0.3 && pill.hud->panel().windowOpacity() < 0.7);
        pill.clock.advance(0.07);
        QCOMPARE(pill.hud->panel().windowOpacity(), 1.0);
        // mini is the one style in this table that runs no animation.
        QCOMPARE(pill.hud->isAnimationRunning(), style != RecordingWindowStyle::mini);
    }

    void presentingNoneShowsNothing()
    {
        Pill pill;
        pill.hud->present(RecordingWindowStyle::none);
        QVERIFY(!pill.hud->isPanelVisible());
        QVERIFY(!pill.hud->panel().isVisible());
        QCOMPARE(pill.hud->model().style(), RecordingWindowStyle::none);
        QVERIFY(!pill.hud->model().animating());
        QVERIFY(!pill.hud->isAnimationRunning());
        QCOMPARE(pill.panels.prepared, 0);
    }

    void theSavedOriginIsUsedWhileItMeetsAScreen_data()
    {
        QTest::addColumn<DeskPoint>("saved");
        QTest::addColumn<DeskRect>("frame");
        QTest::newRow("on the second screen") << DeskPoint{2000, 300} << rect(2000, 300, 520, 140);
        // y is pulled down to 776 - 140 = 636, the highest origin at which the pill is still
        // inside the visible frame.
        QTest::newRow("half off the top of the main screen: clamped") << DeskPoint{100, 700}
                                                                       << rect(100, 636, 520, 140);
        // The rectangle from x = -3000 to -2480 touches neither screen, so the saved point is
        // passed over and the pill is centred under the mouse.
        QTest::newRow("on a screen that is gone: centred") << DeskPoint{-3000, 300} << rect(380, 318, 520, 140);
    }
    void theSavedOriginIsUsedWhileItMeetsAScreen()
    {
        QFETCH(DeskPoint, saved);
        QFETCH(DeskRect, frame);
        Pill pill;
        savePillOrigin(pill.defaults, saved);
        pill.hud->present(RecordingWindowStyle::classic);
        QCOMPARE(pill.frame(), frame);
        QCOMPARE(pill.target(RecordingWindowStyle::classic), frame);
        // The keys stay as they were until the next drag or reset.
        QCOMPARE(savedPillOrigin(pill.defaults), std::optional(saved));
    }

    void restylingKeepsTheBottomLeftCornerAndStaysOnScreen_data()
    {
        QTest::addColumn<DeskPoint>("origin");
        QTest::addColumn<DeskRect>("frame");
        QTest::newRow("in the middle") << DeskPoint{300, 300} << rect(300, 300, 420, 206);
        // The taller orb would reach above the visible frame.
        QTest::newRow("near the top edge") << DeskPoint{300, 700} << rect(300, 570, 420, 206);
    }
    void restylingKeepsTheBottomLeftCornerAndStaysOnScreen()
    {
        QFETCH(DeskPoint, origin);
        QFETCH(DeskRect, frame);
        Pill pill;
        pill.hud->present(RecordingWindowStyle::mini);
        pill.moveTo(origin);
        pill.hud->show(RecordingWindowStyle::orb);
        QCOMPARE(pill.frame(), frame);
        QCOMPARE(pill.hud->model().style(), RecordingWindowStyle::orb);
        QVERIFY(!pill.hud->panel().chrome()->backdropShown());
        QCOMPARE(pill.hud->panel().chrome()->shadowOpacity(), 0.0);
    }

    void restylingFromNoneShowsThePillAtOnce()
    {
        Pill pill;
        pill.hud->present(RecordingWindowStyle::none);
        pill.hud->show(RecordingWindowStyle::classic);
        QVERIFY(pill.hud->isPanelVisible());
        // show gives full opacity at once, without the fade that present runs.
        QCOMPARE(pill.hud->panel().windowOpacity(), 1.0);
        QVERIFY(pill.hud->model().animating());
        QVERIFY(pill.hud->panel().chrome()->backdropShown());
        QCOMPARE(pill.hud->panel().chrome()->cornerRadius(), 18.0);
        pill.hud->show(RecordingWindowStyle::none);
        QVERIFY(!pill.hud->isPanelVisible());
        QVERIFY(!pill.hud->model().animating());
        QCOMPARE(pill.hud->panel().chrome()->cornerRadius(), 0.0);
    }

    void thePhaseTextReplacesTheButtons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("transcribing reads writing") << "Transcribing…" << "Writing…";
        // The swap is for the exact text only; sharing the first word is not enough.
        QTest::newRow("other texts unchanged") << "Transcribing file…" << "Transcribing file…";
    }
    void thePhaseTextReplacesTheButtons()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Pill pill;
        pill.hud->present(RecordingWindowStyle::classic);
        pill.hud->model().setLevels({0.5f, 0.6f});
        pill.caption().layout()->activate();
        // Measured after the layout is activated, because a pending layout would leave an old
        // width to compare with.
        const int deviceWidth = pill.caption().deviceLabel()->width();
        QVERIFY(pill.caption().stopButton()->isVisible());
        pill.hud->setPhaseText(text);
        QCOMPARE(pill.hud->model().phase(), PillPhase::writing(shown));
        QVERIFY(pill.hud->model().levels().isEmpty());
        QCOMPARE(pill.caption().statusLabel()->text(), shown);
        QCOMPARE(pill.caption().statusLabel()->accessibleName(), shown);
        QVERIFY(!pill.caption().stopButton()->isVisible());
        QVERIFY(!pill.caption().cancelButton()->isVisible());
        pill.caption().layout()->activate();
        // The microphone's name keeps its place (and grows into the buttons' room).
        QVERIFY(pill.caption().deviceLabel()->isVisible());
        QVERIFY(pill.caption().deviceLabel()->width() >= deviceWidth);
    }

    void aScreenReaderReadsThePillListeningAndWriting()
    {
        Pill pill;
        pill.hud->model().setDeviceName(QStringLiteral("USB Microphone"));
        pill.hud->present(RecordingWindowStyle::classic);
        for (const bool writing : {false, true}) {
            if (writing) {
                pill.hud->setPhaseText(QStringLiteral("Transcribing…"));
            }
            // unreadableLabels returns the faults it finds, and the message lists them. The same
            // panel is checked twice, since the phase change swaps the buttons for a status text.
            const QStringList faults = unreadableLabels(pill.hud->panel());
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }
    }

    void theButtonsCarryTheChordsAndCallTheModel_data()
    {
        QTest::addColumn<QString>("stopHint");
        QTest::addColumn<bool>("showsCancel");
        QTest::addColumn<QString>("cancelHint");
        QTest::addColumn<QStringList>("stopChips");
        QTest::addColumn<QStringList>("cancelChips");
        // The stop chord is split at each "+" into one chip per key: Ctrl+Alt+Space gives three. A
        // cancel chord is kept whole.
        QTest::newRow("escape") << "Ctrl+Alt+Space" << true << "esc" << QStringList{"Ctrl", "Alt", "Space"}
                                << QStringList{"esc"};
        QTest::newRow("a cancel chord stays one chip") << "Shift+Super+K" << true << "Ctrl+Alt+X"
                                                      << QStringList{"Shift", "Super", "K"}
                                                      << QStringList{"Ctrl+Alt+X"};
        QTest::newRow("cancel not registered") << "Alt+Space" << false << "esc" << QStringList{"Alt", "Space"}
                                               << QStringList{};
    }
    void theButtonsCarryTheChordsAndCallTheModel()
    {
        QFETCH(QString, stopHint);
        QFETCH(bool, showsCancel);
        QFETCH(QString, cancelHint);
        QFETCH(QStringList, stopChips);
        QFETCH(QStringList, cancelChips);
        Pill pill;
        ListeningHUDModel& model = pill.hud->model();
        model.setStopHint(stopHint);
        model.setShowsCancelHint(showsCancel);
        model.setCancelHint(cancelHint);
        int stops = 0;
        int cancels = 0;
        model.onStop = [&] { ++stops; };
        model.onCancel = [&] { ++cancels; };
        pill.hud->present(RecordingWindowStyle::classic);

        HUDCommandButton* stop = pill.caption().stopButton();
        HUDCommandButton* cancel = pill.caption().cancelButton();
        QCOMPARE(stop->chips(), stopChips);
        QCOMPARE(stop->accessibleName(), QStringLiteral("Stop"));
        QCOMPARE(stop->accessibleDescription(), stopHint);
        QCOMPARE(cancel->chips(), cancelChips);
        QCOMPARE(cancel->accessibleName(), QStringLiteral("Cancel"));
        // Without a cancel hint the button has no chips and an empty description, but it keeps its
        // name and still takes the click below.
        QCOMPARE(cancel->accessibleDescription(), showsCancel ? cancelHint : QString());
        QVERIFY(stop->width() > 0 && cancel->width() > 0);

        QTest::mouseClick(stop, Qt::LeftButton);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QCOMPARE(stops, 1);
        QCOMPARE(cancels, 1);
    }

    // Chords are spelled out with "+" between the key names, so the keycaps take more room than
    // one glyph per modifier; every style must still show both buttons whole.
    void theChipsFitTheCaptionInEveryStyle_data()
    {
        QTest::addColumn<RecordingWindowStyle>("style");
        QTest::addColumn<QString>("stopHint");
        QTest::addColumn<QString>("cancelHint");
        QTest::addColumn<bool>("deviceShownWhole");
        const QList<std::pair<const char*, RecordingWindowStyle>> styles{{"classic", RecordingWindowStyle::classic},
                                                                        {"mini", RecordingWindowStyle::mini},
                                                                        {"orb", RecordingWindowStyle::orb},
                                                                        {"wave", RecordingWindowStyle::siriWave}};
        for (const auto& [name, style] : styles) {
            QTest::addRow("%s, the default chord", name) << style << "Ctrl+Alt+Space" << "esc" << true;
            QTest::addRow("%s, three modifiers", name) << style << "Ctrl+Shift+Super+Space" << "esc" << true;
            // With the longest chords the keycaps take the room, so the microphone name may be
            // cut; the buttons may not.
            QTest::addRow("%s, every modifier and a long key", name)
                << style << "Ctrl+Alt+Shift+Super+PgDown" << "esc" << false;
            QTest::addRow("%s, every modifier and a modified cancel", name)
                << style << "Ctrl+Alt+Shift+Super+K" << "Shift+Esc" << false;
        }
    }
    void theChipsFitTheCaptionInEveryStyle()
    {
        QFETCH(RecordingWindowStyle, style);
        QFETCH(QString, stopHint);
        QFETCH(QString, cancelHint);
        QFETCH(bool, deviceShownWhole);
        Pill pill;
        pill.hud->model().setStopHint(stopHint);
        pill.hud->model().setCancelHint(cancelHint);
        pill.hud->present(style);
        PillCaptionBar& caption = pill.caption();
        // Widths are valid only after this: activate runs the pending layout now instead of
        // waiting for the event loop.
        caption.layout()->activate();
        const HUDCommandButton* stop = caption.stopButton();
        const HUDCommandButton* cancel = caption.cancelButton();
        QCOMPARE(stop->width(), stop->sizeHint().width());
        QCOMPARE(cancel->width(), cancel->sizeHint().width());
        // Edges are mapped into the caption because the widgets may sit in nested parents. Read
        // from the right: cancel ends at least 10 before the caption's end, stop ends where cancel
        // starts or earlier, and the device name ends no later than stop starts.
        QVERIFY(cancel->mapTo(&caption, QPoint(cancel->width(), 0)).x() <= caption.width() - 10);
        QVERIFY(stop->mapTo(&caption, QPoint(stop->width(), 0)).x() <= cancel->mapTo(&caption, QPoint()).x());
        QCOMPARE(caption.statusLabel()->width(), caption.statusLabel()->sizeHint().width());
        const QWidget* device = caption.deviceLabel();
        QVERIFY(device->mapTo(&caption, QPoint(device->width(), 0)).x() <= stop->mapTo(&caption, QPoint()).x());
        if (deviceShownWhole) {
            QVERIFY2(device->width() >= device->sizeHint().width(), qPrintable(QString::number(device->width())));
        }
    }

    void aLongMicrophoneNameIsShortenedInTheMiddleBeforeTheButtons()
    {
        Pill pill;
        // Forty x's before the end make the name too wide for mini, while the distinct start and
        // end show where it was cut.
        pill.hud->model().setDeviceName(QStringLiteral("A very long microphone name from a USB headset, ") +
                                        QString(40, u'x') + QStringLiteral(" end"));
        pill.hud->present(RecordingWindowStyle::mini);
        PillCaptionBar& caption = pill.caption();
        caption.layout()->activate();
        QCOMPARE(caption.stopButton()->width(), caption.stopButton()->sizeHint().width());
        QCOMPARE(caption.cancelButton()->width(), caption.cancelButton()->sizeHint().width());
        QVERIFY(caption.cancelButton()->geometry().right() < caption.width());
        const QWidget* device = caption.deviceLabel();
        // The shortened text is worked out again here from the label's own font and width, since
        // only the full name can be read from the model and the tooltip.
        const QString shown = device->fontMetrics().elidedText(pill.hud->model().deviceName(), Qt::ElideMiddle,
                                                              device->width());
        QVERIFY2(shown.startsWith(QStringLiteral("A very")) && shown.endsWith(QStringLiteral(" end")) &&
                     shown.contains(QChar(0x2026)),
                 qPrintable(shown));
        QCOMPARE(device->toolTip(), pill.hud->model().deviceName());
    }

    void theTargetFrameReusesOnlyAFrameOfTheSameSizeOnAScreen()
    {
        Pill pill;
        pill.hud->present(RecordingWindowStyle::classic);
        pill.moveTo({50, 60});
        QCOMPARE(pill.target(RecordingWindowStyle::classic), rect(50, 60, 520, 140));
        // Another size: the centred frame of that size, not the visible one.
        QCOMPARE(pill.target(RecordingWindowStyle::mini), rect(430, 362, 420, 52));
        // none has no size of its own and is answered with the centred classic frame, even though
        // a classic pill is visible at (50, 60).
        QCOMPARE(pill.target(RecordingWindowStyle::none), rect(380, 318, 520, 140));

        pill.hud->hide();
        QVERIFY(!pill.hud->isPanelVisible());
        QVERIFY(!pill.hud->model().animating());
        QCOMPARE(pill.hud->lastShownFrame(), std::optional(rect(50, 60, 520, 140)));
        QCOMPARE(pill.target(RecordingWindowStyle::classic), rect(50, 60, 520, 140));
        // A display was removed: the remembered frame meets no screen any more.
        pill.screens = {kSecond};
        pill.mouse = {2000, 500};
        // The remembered frame ends at x = 570 and the remaining screen starts at 1280. So the
        // pill is centred there: 1280 + (1920 - 520) / 2 = 1980 and (1080 - 140) / 2 = 470.
        QCOMPARE(pill.target(RecordingWindowStyle::classic), rect(1980, 470, 520, 140));
        // The first show never looks at the remembered frame.
        pill.screens = {kMain, kSecond};
        pill.mouse = {100, 100};
        pill.hud->present(RecordingWindowStyle::classic);
        QCOMPARE(pill.frame(), rect(380, 318, 520, 140));
    }

    void aDragIsKeptOnScreenAndRemembered_data()
    {
        QTest::addColumn<DeskPoint>("droppedAt");
        QTest::addColumn<DeskPoint>("kept");
        QTest::newRow("inside") << DeskPoint{200, 100} << DeskPoint{200, 100};
        // The screens end at 1280 + 1920 = 3200, so the furthest x for a pill 520 wide is 2680.
        QTest::newRow("half off the right edge") << DeskPoint{2900, 100} << DeskPoint{2680, 100};
        QTest::newRow("off every screen") << DeskPoint{-2000, 100} << DeskPoint{0, 100};
    }
    void aDragIsKeptOnScreenAndRemembered()
    {
        QFETCH(DeskPoint, droppedAt);
        QFETCH(DeskPoint, kept);
        Pill pill;
        pill.hud->present(RecordingWindowStyle::classic);
        pill.moveTo(droppedAt);
        // moveTo only shifts the window; this call reports the end of a drag, and it both corrects
        // the frame and stores the corrected origin.
        pill.hud->model().onDragEnded();
        QCOMPARE(pill.frame().origin, kept);
        QCOMPARE(savedPillOrigin(pill.defaults), std::optional(kept));
    }

    void theDragSurfaceReportsOnlyADragThatMovedTheWindow()
    {
        Pill pill;
        int ended = 0;
        pill.hud->present(RecordingWindowStyle::classic);
        PillDragView* surface = pill.hud->panel().view()->dragSurface();
        surface->onEnded = [&] { ++ended; };
        const QPoint inside(200, 30);
        QTest::mousePress(surface, Qt::LeftButton, {}, inside);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, inside);
        // A press and release in one place is a click, and reporting it would save a position the
        // user never chose.
        QCOMPARE(ended, 0);

        const QPoint before = pill.hud->panel().pos();
        QTest::mousePress(surface, Qt::LeftButton, {}, inside);
        // The move is sent by hand with the left button held. It carries a global position too,
        // which stays meaningful while the window shifts under the pointer.
        QMouseEvent move(QEvent::MouseMove, QPointF(inside + QPoint(40, 25)),
                         QPointF(surface->mapToGlobal(inside + QPoint(40, 25))), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(surface, &move);
        QTest::mouseRelease(surface, Qt::LeftButton, {}, inside + QPoint(40, 25));
        // The window follows by exactly the mouse's step in Qt coordinates, and the release adds
        // no second step.
        QCOMPARE(pill.hud->panel().pos(), before + QPoint(40, 25));
        QCOMPARE(ended, 1);
    }

    void resetForgetsThePositionAndCentresAVisiblePill()
    {
        Pill pill;
        savePillOrigin(pill.defaults, {10, 10});
        // Reset on a hidden pill clears the keys but must not bring the window up.
        pill.hud->resetPosition();
        QVERIFY(!pill.defaults.contains(QStringLiteral("kib.pillOriginX")));
        QVERIFY(!pill.hud->isPanelVisible());

        savePillOrigin(pill.defaults, {10, 10});
        pill.hud->present(RecordingWindowStyle::orb);
        QCOMPARE(pill.frame(), rect(10, 10, 420, 206));
        pill.mouse = {2000, 500};
        // A visible pill moves at once, to the screen the mouse is on now: x = 2030 and y = (1080
        // - 206) / 2 = 437.
        pill.hud->resetPosition();
        QVERIFY(!savedPillOrigin(pill.defaults));
        QCOMPARE(pill.frame(), rect(2030, 437, 420, 206));
    }

    void theAnimationRunsOnlyWhileItCanBeSeen()
    {
        Pill pill;
        QVERIFY(!pill.hud->isAnimationRunning());
        pill.hud->present(RecordingWindowStyle::classic);
        QVERIFY(pill.hud->isAnimationRunning());
        pill.hud->setPhaseText(QStringLiteral("Transcribing…"));
        QVERIFY(pill.hud->isAnimationRunning());
        pill.hud->hide();
        QVERIFY(!pill.hud->isAnimationRunning());
        // A full second lets whatever hide started run out; after it no timer may be left, or a
        // hidden pill would keep waking the program.
        pill.clock.advance(1.0);
        QCOMPARE(pill.clock.pendingCount(), 0);

        // Under Reduce Motion the wave and the orb stand still between level changes.
        pill.panels.reduce = true;
        pill.hud->present(RecordingWindowStyle::orb);
        QVERIFY(!pill.hud->isAnimationRunning());
        pill.hud->show(RecordingWindowStyle::classic);
        // Classic goes on running: Reduce Motion stops the orb here, not the classic visual.
        QVERIFY(pill.hud->isAnimationRunning());
    }

    void theOrbCaptionDarkensUnderThePointer()
    {
        Pill pill;
        pill.hud->present(RecordingWindowStyle::orb);
        ListeningHUDView* view = pill.hud->panel().view();
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
        QCoreApplication::sendEvent(view, &enter);
        QVERIFY(view->orbCaptionHot());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view, &leave);
        QVERIFY(!view->orbCaptionHot());
    }

    void everyStyleDrawsSomething_data()
    {
        QTest::addColumn<RecordingWindowStyle>("style");
        QTest::newRow("classic") << RecordingWindowStyle::classic;
        QTest::newRow("mini") << RecordingWindowStyle::mini;
        QTest::newRow("wave") << RecordingWindowStyle::siriWave;
        QTest::newRow("orb") << RecordingWindowStyle::orb;
    }
    void everyStyleDrawsSomething()
    {
        QFETCH(RecordingWindowStyle, style);
        Pill pill;
        pill.hud->present(style);
        for (int i = 0; i < 20; ++i) {
            // The list grows by one level per frame, as in a recording that has just begun, and
            // the clock moves one sixtieth of a second so that the animation advances.
            pill.hud->model().setLevels(QList<float>(i + 1, 0.6f));
            pill.clock.advance(1.0 / 60);
        }
        const QImage image = pill.hud->panel().grab().toImage();
        QCOMPARE(image.size() / image.devicePixelRatio(), pill.hud->panel().size());
        QVERIFY(hasDrawnContent(image));
    }

    // The bars over one colour take a shortcut; it must draw what blending over that colour
    // draws, here against the same colour with one pixel apart (which takes the long way).
    void theBarsOverOneColourMatchTheBlendedBars()
    {
        QImage plain(240, 60, QImage::Format_ARGB32_Premultiplied);
        plain.fill(qRgba(28, 28, 33, 255));
        QImage mixed = plain.copy();
        mixed.setPixel(0, 0, qRgba(0, 0, 0, 0));
        std::vector<float> heights(120);
        for (std::size_t i = 0; i < heights.size(); ++i) {
            // Heights run from 0 to 1 in sixteenths and start over: i = 16 gives 1 and i = 17
            // gives 0. The comparison so covers both ends of the range and the steps between.
            heights[i] = float(i % 17) / 16;
        }
        QImage shortcut = plain.copy();
        WaveformBars::draw(shortcut, PillBackground::of(plain), 2, QSizeF(120, 30), heights);
        QImage blended = mixed.copy();
        WaveformBars::draw(blended, PillBackground::of(mixed), 2, QSizeF(120, 30), heights);
        QVERIFY(PillBackground::of(plain).plain && !PillBackground::of(mixed).plain);
        // The odd pixel is put back before the comparison, since it is the one place where the two
        // backgrounds differed.
        blended.setPixel(0, 0, plain.pixel(0, 0));
        QCOMPARE(shortcut, blended);
        // Without this, two images with no bars at all would pass as equal.
        QVERIFY(shortcut != plain);
    }

    // The visual's frame is kept between paints; a new style must not show the old visual.
    void aRestyledPillShowsNothingOfTheOldVisual()
    {
        Pill pill;
        pill.hud->present(RecordingWindowStyle::siriWave);
        for (int i = 0; i < 20; ++i) {
            pill.hud->model().setLevels(QList<float>(i + 1, 0.8f));
            pill.clock.advance(1.0 / 60);
            // Each grab paints, which fills the kept frame with the coloured wave before the style
            // changes.
            pill.hud->panel().grab();
        }
        pill.hud->show(RecordingWindowStyle::classic);
        pill.hud->model().setLevels(QList<float>(20, 0.8f));
        pill.clock.advance(1.0 / 60);
        const QImage image = pill.hud->panel().grab().toImage();
        // Classic is drawn in greys only; the wave's ribbons are blue, pink and cyan.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Adds 1 for a pixel whose strongest and weakest channels differ by more than 24.
                // A near-grey such as (28, 28, 33) differs by 5 and is not counted.
                coloured += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 24;
            }
        }
        QCOMPARE(coloured, 0);
        // A blank image would also have no colour, so the new visual must be there too.
        QVERIFY(hasDrawnContent(image));
    }
};

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestListeningPill)
#include "test_listening_pill.moc"
