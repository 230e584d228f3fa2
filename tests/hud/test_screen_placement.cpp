/*
 * Checks the geometry that keeps a floating panel on a screen: clamping, choosing a screen by
 * overlap or distance, placing a panel next to an anchor, storing its origin and converting
 * between Qt's coordinates and desk coordinates. The functions under test get the screen frames as
 * arguments, so fixed rectangles take the place of a real desktop. A slot ending in _data fills a
 * table, and QtTest runs the slot of the same name once per row, which fetches the columns by name
 * and type. The toString overloads make the values readable when a comparison fails.
 */
#include "hud/DeskScreens.h"
#include "hud/ScreenPlacement.h"
#include "platform/UserDefaults.h"

#include <QtTest>

namespace {

// x and y give the bottom-left corner, with y growing upwards, so the top edge is y + h.
DeskRect rect(double x, double y, double w, double h)
{
    return {{x, y}, {w, h}};
}

}  // namespace

// QtTest finds these overloads by argument-dependent lookup, which would miss them inside the
// unnamed namespace. It frees the returned text with delete[].
char* toString(const DeskPoint& p)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(p.x).arg(p.y));
}

char* toString(const DeskRect& r)
{
    return QTest::toString(
        QStringLiteral("(%1, %2, %3 x %4)").arg(r.origin.x).arg(r.origin.y).arg(r.size.width).arg(r.size.height));
}

char* toString(const std::optional<DeskRect>& r)
{
    // The literal has to be copied with qstrdup, because the caller deletes the result.
    return r ? toString(*r) : qstrdup("none");
}

char* toString(const std::optional<DeskPoint>& p)
{
    return p ? toString(*p) : qstrdup("none");
}

// Lets the types travel through the test tables, which hold their cells by meta type. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(DeskRect)
Q_DECLARE_METATYPE(DeskPoint)
Q_DECLARE_METATYPE(DeskSize)
Q_DECLARE_METATYPE(std::optional<DeskRect>)
Q_DECLARE_METATYPE(std::optional<DeskPoint>)
Q_DECLARE_METATYPE(QList<DeskRect>)

namespace {

// Two screens side by side, the second one taller and reaching lower; a top bar of 24 points
// on the first.
const DeskRect kLeft = rect(0, 0, 1280, 776);
// Covers x from 1280 to 3200 and y from -200 to 880, and shares the edge x = 1280 with the first
// screen.
const DeskRect kRight = rect(1280, -200, 1920, 1080);
// The order matters: ties and the fallback for a place off every screen go to the earlier entry.
const QList<DeskRect> kTwo{kLeft, kRight};

}  // namespace

class TestScreenPlacement : public QObject {
    Q_OBJECT

private slots:
    void clampOrigin_data()
    {
        QTest::addColumn<DeskPoint>("origin");
        QTest::addColumn<DeskSize>("size");
        QTest::addColumn<DeskPoint>("clamped");
        const DeskSize pill{520, 140};
        QTest::newRow("inside stays") << DeskPoint{100, 100} << pill << DeskPoint{100, 100};
        QTest::newRow("left of the bounds") << DeskPoint{-50, 100} << pill << DeskPoint{0, 100};
        // The right edge would be at 1000 + 520 = 1520, past 1280, so x becomes 1280 - 520 = 760.
        // The next row does the same with the top: 776 - 140 = 636.
        QTest::newRow("half off the right edge") << DeskPoint{1000, 100} << pill << DeskPoint{760, 100};
        QTest::newRow("above the top") << DeskPoint{100, 700} << pill << DeskPoint{100, 636};
        QTest::newRow("below the bottom") << DeskPoint{100, -30} << pill << DeskPoint{100, 0};
        // Nothing can fit here, so the overhang is shared: (1280 - 1400) / 2 = -60 on the left and
        // the same on the right.
        QTest::newRow("wider than the bounds: centred, out on both sides")
            << DeskPoint{500, 100} << DeskSize{1400, 140} << DeskPoint{-60, 100};
        // With no room to move, the wanted y of 300 has no effect.
        QTest::newRow("exactly as tall: centred") << DeskPoint{0, 300} << DeskSize{100, 776} << DeskPoint{0, 0};
    }
    void clampOrigin()
    {
        QFETCH(DeskPoint, origin);
        QFETCH(DeskSize, size);
        QFETCH(DeskPoint, clamped);
        // The leading :: is needed, since inside the class the plain name means this slot.
        QCOMPARE(::clampOrigin(origin, size, kLeft), clamped);
    }

    void bestOverlap_data()
    {
        QTest::addColumn<QList<DeskRect>>("frames");
        QTest::addColumn<DeskRect>("panel");
        QTest::addColumn<std::optional<DeskRect>>("best");
        QTest::newRow("inside one") << kTwo << rect(100, 100, 520, 140) << std::optional(kLeft);
        // The panel spans x 1200 to 1720: 80 points on the first screen, 440 on the second.
        QTest::newRow("more on the second") << kTwo << rect(1200, 100, 520, 140) << std::optional(kRight);
        QTest::newRow("more on the first") << kTwo << rect(900, 100, 520, 140) << std::optional(kLeft);
        // The panel spans x 1020 to 1540, 260 points on each side of 1280 at full height, so the
        // areas are the same and list order decides.
        QTest::newRow("equal areas: the earlier screen") << kTwo << rect(1020, 100, 520, 140) << std::optional(kLeft);
        // An overlap of zero width must count as none, or a panel wholly outside would be taken as
        // being on this screen.
        QTest::newRow("touching an edge only shares nothing")
            << QList<DeskRect>{kLeft} << rect(1280, 100, 520, 140) << std::optional<DeskRect>();
        QTest::newRow("off every screen") << kTwo << rect(-900, 2000, 520, 140) << std::optional<DeskRect>();
        QTest::newRow("no screens") << QList<DeskRect>{} << rect(0, 0, 10, 10) << std::optional<DeskRect>();
    }
    void bestOverlap()
    {
        QFETCH(QList<DeskRect>, frames);
        QFETCH(DeskRect, panel);
        QFETCH(std::optional<DeskRect>, best);
        QCOMPARE(bestOverlapScreenFrame(frames, panel), best);
    }

    void nearest_data()
    {
        QTest::addColumn<QList<DeskRect>>("frames");
        QTest::addColumn<DeskRect>("panel");
        QTest::addColumn<std::optional<DeskRect>>("nearest");
        QTest::newRow("left of the first") << kTwo << rect(-900, 100, 520, 140) << std::optional(kLeft);
        QTest::newRow("right of the second") << kTwo << rect(3400, 100, 520, 140) << std::optional(kRight);
        // The panel's top is at -460. That is 460 below the first screen's bottom edge at 0, but
        // only 260 below the second's at -200.
        QTest::newRow("below both, nearer the second (it reaches lower)")
            << kTwo << rect(1000, -600, 520, 140) << std::optional(kRight);
        // The panel spans x 150 to 250, with a gap of 50 to either screen.
        QTest::newRow("equal distances: the earlier screen")
            << QList<DeskRect>{rect(0, 0, 100, 100), rect(300, 0, 100, 100)} << rect(150, 0, 100, 100)
            << std::optional(rect(0, 0, 100, 100));
        QTest::newRow("no screens") << QList<DeskRect>{} << rect(0, 0, 10, 10) << std::optional<DeskRect>();
    }
    void nearest()
    {
        QFETCH(QList<DeskRect>, frames);
        QFETCH(DeskRect, panel);
        QFETCH(std::optional<DeskRect>, nearest);
        QCOMPARE(nearestScreenFrame(frames, panel), nearest);
    }

    void fitting_data()
    {
        QTest::addColumn<QList<DeskRect>>("frames");
        QTest::addColumn<DeskRect>("panel");
        QTest::addColumn<DeskPoint>("origin");
        QTest::newRow("half off the right edge of the second")
            << kTwo << rect(2940, 100, 520, 140) << DeskPoint{2680, 100};
        // No overlap, so the nearest screen is used: the first is 380 away in x and 1224 in y, the
        // second 1660 and 1120. Clamping into the first then gives (0, 636).
        QTest::newRow("off every screen: into the nearest")
            << kTwo << rect(-900, 2000, 520, 140) << DeskPoint{0, 636};
        // The choice of screen comes before the clamping: y = 700 is kept because the second
        // screen reaches up to 880, while the first would have forced it down to 636.
        QTest::newRow("mostly on the second: into it") << kTwo << rect(1200, 700, 520, 140) << DeskPoint{1280, 700};
        QTest::newRow("no screens: kept") << QList<DeskRect>{} << rect(-900, 2000, 520, 140) << DeskPoint{-900, 2000};
    }
    void fitting()
    {
        QFETCH(QList<DeskRect>, frames);
        QFETCH(DeskRect, panel);
        QFETCH(DeskPoint, origin);
        QCOMPARE(fitIntoScreens(frames, panel), origin);
    }

    void placeBelowAnchor_data()
    {
        QTest::addColumn<QList<DeskRect>>("frames");
        QTest::addColumn<DeskRect>("anchor");
        QTest::addColumn<DeskPoint>("origin");
        const DeskRect mid = rect(380, 318, 520, 140);
        // The placed panel is 480 x 64. Its x is the anchor's centre less half its width, 640 -
        // 240 = 400, and its y is 318 - 10 - 64 = 244.
        QTest::newRow("room below: 10 points under, centred") << kTwo << mid << DeskPoint{400, 244};
        // Below the anchor y would be -74, off the screen, so the panel goes above: 0 + 140 + 10 =
        // 150.
        QTest::newRow("anchor at the bottom: 10 points above")
            << kTwo << rect(380, 0, 520, 140) << DeskPoint{400, 150};
        // Centring gives x = 3100 - 240 = 2860, whose right edge at 3340 passes 3200, so x becomes
        // 3200 - 480 = 2720.
        QTest::newRow("anchor on the second screen: clamped into it")
            << kTwo << rect(3000, 500, 200, 100) << DeskPoint{2720, 426};
        QTest::newRow("anchor off every screen: the first screen")
            << kTwo << rect(-2000, 300, 520, 140) << DeskPoint{0, 226};
        // Without a screen there is no bottom edge to run into, so the panel stays below the
        // anchor even at a negative y.
        QTest::newRow("no screens: unclamped") << QList<DeskRect>{} << rect(-2000, 0, 520, 140)
                                               << DeskPoint{-1980, -74};
    }
    void placeBelowAnchor()
    {
        QFETCH(QList<DeskRect>, frames);
        QFETCH(DeskRect, anchor);
        QFETCH(DeskPoint, origin);
        QCOMPARE(::placeBelowAnchor(frames, {480, 64}, anchor), origin);
    }

    void screenUnderMouse_data()
    {
        QTest::addColumn<DeskPoint>("mouse");
        QTest::addColumn<bool>("withScreens");
        QTest::addColumn<DeskRect>("frame");
        QTest::newRow("on the first") << DeskPoint{10, 10} << true << kLeft;
        QTest::newRow("on the second") << DeskPoint{2000, -100} << true << kRight;
        // The full frame counts, not the visible one: the top bar of the first screen is on it.
        QTest::newRow("on the first screen's top bar") << DeskPoint{10, 790} << true << kLeft;
        // The point lies in neither full frame, so the first entry of the list is taken.
        QTest::newRow("on no screen: the main one") << DeskPoint{-10, -10} << true << kLeft;
        // With an empty list the answer is still a usable frame, a fixed 1280 x 800 one.
        QTest::newRow("no screens") << DeskPoint{10, 10} << false << rect(0, 0, 1280, 800);
    }
    void screenUnderMouse()
    {
        QFETCH(DeskPoint, mouse);
        QFETCH(bool, withScreens);
        QFETCH(DeskRect, frame);
        QList<DeskScreen> screens;
        if (withScreens) {
            // Each entry holds the full frame, which is tested against the mouse, and then the
            // visible frame, which is returned. They differ on the first screen by the 24 points
            // of its top bar.
            screens = {{rect(0, 0, 1280, 800), kLeft}, {kRight, kRight}};
        }
        QCOMPARE(screenFrameUnderMouse(screens, mouse), frame);
    }

    void savedOrigin_data()
    {
        QTest::addColumn<QVariant>("x");
        QTest::addColumn<QVariant>("y");
        QTest::addColumn<std::optional<DeskPoint>>("origin");
        QTest::newRow("both doubles") << QVariant(12.5) << QVariant(-40.0) << std::optional(DeskPoint{12.5, -40});
        QTest::newRow("whole numbers") << QVariant(qint64(300)) << QVariant(qint64(20))
                                       << std::optional(DeskPoint{300, 20});
        QTest::newRow("only x") << QVariant(12.5) << QVariant() << std::optional<DeskPoint>();
        QTest::newRow("only y") << QVariant() << QVariant(12.5) << std::optional<DeskPoint>();
        QTest::newRow("text is no number") << QVariant(QStringLiteral("left")) << QVariant(10.0)
                                           << std::optional<DeskPoint>();
        // QVariant would convert this text to 10, and the flag below to 1, so the stored type has
        // to be checked and not just whether a conversion succeeds.
        QTest::newRow("numeric text is no number either")
            << QVariant(QStringLiteral("10")) << QVariant(10.0) << std::optional<DeskPoint>();
        QTest::newRow("a flag is no number") << QVariant(true) << QVariant(10.0) << std::optional<DeskPoint>();
        // Infinity does have the type double, so it needs a check of its own.
        QTest::newRow("infinity is no place") << QVariant(qInf()) << QVariant(10.0) << std::optional<DeskPoint>();
    }
    void savedOrigin()
    {
        QFETCH(QVariant, x);
        QFETCH(QVariant, y);
        QFETCH(std::optional<DeskPoint>, origin);
        platform::MemoryUserDefaults defaults;
        // An invalid QVariant in the table stands for a key that was never written.
        if (x.isValid()) {
            defaults.setObject(QStringLiteral("kib.pillOriginX"), x);
        }
        if (y.isValid()) {
            defaults.setObject(QStringLiteral("kib.pillOriginY"), y);
        }
        QCOMPARE(savedPillOrigin(defaults), origin);
    }

    void savedOriginRoundTripsAndIsForgotten()
    {
        platform::MemoryUserDefaults defaults;
        savePillOrigin(defaults, {2680.5, -120});
        // The value has to be stored as a number, since text is refused on reading.
        QCOMPARE(defaults.object(QStringLiteral("kib.pillOriginX")).typeId(), QMetaType::Double);
        QCOMPARE(savedPillOrigin(defaults), std::optional(DeskPoint{2680.5, -120}));
        forgetPillOrigin(defaults);
        QVERIFY(!defaults.contains(QStringLiteral("kib.pillOriginX")));
        QVERIFY(!defaults.contains(QStringLiteral("kib.pillOriginY")));
    }

    // The flip at the Qt boundary, with the primary screen not at the virtual desktop's origin
    // and a second screen above it.
    void coordinatesFlipAroundThePrimaryScreen_data()
    {
        QTest::addColumn<QRect>("primary");
        QTest::addColumn<QRect>("qt");
        QTest::addColumn<DeskRect>("desk");
        // The desk's y is the primary screen's lower edge less the rectangle's lower edge in Qt's
        // terms: 800 - (660 + 140) = 0.
        QTest::newRow("bottom-left corner of the primary")
            << QRect(0, 0, 1280, 800) << QRect(0, 660, 520, 140) << rect(0, 0, 520, 140);
        QTest::newRow("top-left corner of the primary")
            << QRect(0, 0, 1280, 800) << QRect(0, 0, 520, 140) << rect(0, 660, 520, 140);
        // The primary's lower edge is at 1080 + 800 = 1880, so y = 1880 - 1080 = 800. x counts
        // from the primary's left edge: 100 - 100 = 0.
        QTest::newRow("primary below another screen")
            << QRect(100, 1080, 1280, 800) << QRect(100, 0, 1920, 1080) << rect(0, 800, 1920, 1080);
    }
    void coordinatesFlipAroundThePrimaryScreen()
    {
        QFETCH(QRect, primary);
        QFETCH(QRect, qt);
        QFETCH(DeskRect, desk);
        const DeskCoordinates coordinates(primary);
        QCOMPARE(coordinates.fromQt(qt), desk);
        QCOMPARE(coordinates.toQt(desk), qt);
    }

    void mousePixelsBelongToTheScreenTheyAreOn()
    {
        // A pixel is a square and not a point. Row 0 covers desk y 799 to 800, and 800 is also
        // where the screen above begins, so flipping the bare coordinate would land on the shared
        // edge.
        const DeskCoordinates coordinates(QRect(0, 0, 1280, 800));
        const QList<DeskScreen> screens{{rect(0, 0, 1280, 800), kLeft}, {rect(0, 800, 1280, 800), rect(0, 800, 1280, 800)}};
        // The top row of pixels of the primary screen, and the bottom row of the screen above.
        QCOMPARE(screenFrameUnderMouse(screens, coordinates.fromQtPixel({5, 0})), kLeft);
        QCOMPARE(screenFrameUnderMouse(screens, coordinates.fromQtPixel({5, -1})), rect(0, 800, 1280, 800));
        QCOMPARE(screenFrameUnderMouse(screens, coordinates.fromQtPixel({5, 799})), kLeft);
    }
};

// No display is needed, because the screens are plain values.
QTEST_GUILESS_MAIN(TestScreenPlacement)
#include "test_screen_placement.moc"
