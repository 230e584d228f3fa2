/*
 * Places notices by converting the anchor from Qt's coordinates to desk coordinates, fitting the
 * panel to the visible screen frames there, and converting back. Screens and coordinates are read
 * at each call, so a changed desktop counts at the next one.
 */
#include "hud/NoticePlacement.h"

#include "hud/DeskScreens.h"
#include "hud/ScreenPlacement.h"

#include <algorithm>
#include <cmath>

QRect noticeFrameCentredOn(QSize size, const QRect& anchor)
{
    const DeskCoordinates desk = DeskCoordinates::current();
    const QList<DeskRect> frames = visibleFrames(currentDeskScreens());
    const DeskRect target = desk.fromQt(anchor);
    auto centred = [&](double width) {
        const DeskSize panel{width, static_cast<double>(size.height())};
        return DeskRect{{target.midX() - panel.width / 2, target.midY() - panel.height / 2}, panel};
    };
    DeskRect rect = centred(size.width());
    auto screen = bestOverlapScreenFrame(frames, rect);
    if (!screen) {
        screen = nearestScreenFrame(frames, rect);
    }
    // A 900 wide panel on an 800.5 wide screen is centred again at 800, with its height kept.
    // Without screens this is skipped.
    if (screen && screen->size.width < rect.size.width) {
        rect = centred(std::floor(screen->size.width));
    }
    return desk.toQt({fitIntoScreens(frames, rect), rect.size});
}

QRect noticeFrameBelow(QSize size, const QRect& anchor)
{
    const DeskCoordinates desk = DeskCoordinates::current();
    const DeskSize panel{static_cast<double>(size.width()), static_cast<double>(size.height())};
    const DeskPoint origin = placeBelowAnchor(visibleFrames(currentDeskScreens()), panel, desk.fromQt(anchor));
    return desk.toQt({origin, panel});
}
