/*
 * Reads Qt's screens and pointer and flips them into desk coordinates. Each query builds its
 * converter afresh from the primary screen, so a changed screen layout counts from the next call
 * on.
 */
#include "hud/DeskScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// False without an application object or with one that has no GUI; the functions below then use
// fixed values instead of asking Qt for screens or the pointer.
bool hasScreens()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

int whole(double value)
{
    // Rounds to the nearest pixel, halves away from zero: 10.5 gives 11, -0.5 gives -1.
    return static_cast<int>(std::lround(value));
}

}  // namespace

DeskCoordinates DeskCoordinates::current()
{
    const QScreen* primary = hasScreens() ? QGuiApplication::primaryScreen() : nullptr;
    return DeskCoordinates(primary ? primary->geometry() : QRect(0, 0, 1280, 800));
}

DeskRect DeskCoordinates::fromQt(const QRect& rect) const
{
    const double primaryBottom = double(primary_.y()) + primary_.height();
    // The rectangle's lower edge becomes its origin: on an 800 high primary screen at 0, 0, a
    // rectangle at y 50 and 100 high gets 800 - 150 = 650.
    return {{double(rect.x()) - primary_.x(), primaryBottom - (double(rect.y()) + rect.height())},
            {double(rect.width()), double(rect.height())}};
}

QRect DeskCoordinates::toQt(const DeskRect& rect) const
{
    const double primaryBottom = double(primary_.y()) + primary_.height();
    return {whole(rect.origin.x + primary_.x()), whole(primaryBottom - rect.origin.y - rect.size.height),
            whole(rect.size.width), whole(rect.size.height)};
}

DeskPoint DeskCoordinates::fromQtPixel(const QPoint& pixel) const
{
    return fromQt(QRect(pixel, QSize(1, 1))).origin;
}

QList<DeskScreen> currentDeskScreens()
{
    QList<DeskScreen> screens;
    if (!hasScreens()) {
        return screens;
    }
    const DeskCoordinates desk = DeskCoordinates::current();
    QScreen* primary = QGuiApplication::primaryScreen();
    auto add = [&](const QScreen* screen) {
        screens.append({desk.fromQt(screen->geometry()), desk.fromQt(screen->availableGeometry())});
    };
    if (primary) {
        add(primary);
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            add(screen);
        }
    }
    return screens;
}

DeskPoint currentMouseLocation()
{
    return DeskCoordinates::current().fromQtPixel(hasScreens() ? QCursor::pos() : QPoint());
}

DeskRect currentScreenFrameUnderMouse()
{
    return screenFrameUnderMouse(currentDeskScreens(), currentMouseLocation());
}
