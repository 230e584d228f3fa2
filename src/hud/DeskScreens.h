#pragma once

#include "hud/DeskGeometry.h"
#include "hud/ScreenPlacement.h"

#include <QList>
#include <QPoint>
#include <QRect>

// The one place where Qt's screen coordinates (origin at the top-left of the virtual desktop,
// y downwards, whole pixels) turn into desk coordinates (origin at the bottom-left of the
// primary screen, y upwards) and back. The primary screen's geometry fixes the flip.
class DeskCoordinates {
public:
    explicit DeskCoordinates(const QRect& primaryGeometry) : primary_(primaryGeometry) {}
    // From the application's primary screen; a 1280 × 800 screen at 0, 0 without one.
    static DeskCoordinates current();

    DeskRect fromQt(const QRect& rect) const;
    // Rounded to whole pixels.
    QRect toQt(const DeskRect& rect) const;
    // The bottom-left corner of one pixel (the mouse pointer's, say), so that the pixel lies
    // inside every rectangle that holds it in Qt's coordinates.
    DeskPoint fromQtPixel(const QPoint& pixel) const;

private:
    QRect primary_;
};

// The screens as the application sees them now, primary first, then in Qt's order.
QList<DeskScreen> currentDeskScreens();
// The mouse pointer now.
DeskPoint currentMouseLocation();
// screenFrameUnderMouse of the screens and the mouse now.
DeskRect currentScreenFrameUnderMouse();
