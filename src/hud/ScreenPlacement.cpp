/*
 * Pure geometry that keeps panels on a visible part of the desk, plus the storage of the pill's
 * dragged position. fitIntoScreens() picks a screen by overlap, then by distance, and clamps the
 * rectangle into it; placeBelowAnchor() picks the anchor's screen and clamps a panel next to it.
 * Both rely on clampOrigin(), which treats the two axes separately. Coordinates grow upwards, so
 * an origin is the bottom-left corner and "below" means a smaller y.
 */
#include "hud/ScreenPlacement.h"

#include "core/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kOriginX = settings::pillOriginX.name;
const QString kOriginY = settings::pillOriginY.name;

// A coordinate along one axis, with the bounds' extent along it.
double clampAxis(double value, double size, double boundsMin, double boundsExtent)
{
    // Checked first, since for a panel larger than the bounds the upper limit would lie under the
    // lower one. A size of 300 in bounds from 0 to 200 gives -50, so 50 hangs over on each side.
    if (size >= boundsExtent) {
        return boundsMin + (boundsExtent - size) / 2;
    }
    if (value < boundsMin) {
        value = boundsMin;
    }
    // The far limit is for the origin, not the far edge: size 300 in bounds from 0 to 1000 allows
    // at most 700.
    if (value > boundsMin + boundsExtent - size) {
        value = boundsMin + boundsExtent - size;
    }
    return value;
}

// A stored number that makes a coordinate: a number type holding a finite value. Text, flags
// and data are no coordinate, however they would convert.
std::optional<double> storedCoordinate(const platform::UserDefaults& defaults, const QString& key)
{
    const QVariant value = defaults.object(key);
    // The type is tested before the conversion because QVariant would also turn the text "12" or a
    // flag into a number.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        break;
    default:
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Infinity and NaN would pass through the later arithmetic and leave a panel without a usable
    // place.
    if (!std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

}  // namespace

QList<DeskRect> visibleFrames(const QList<DeskScreen>& screens)
{
    QList<DeskRect> frames;
    frames.reserve(screens.size());
    for (const DeskScreen& screen : screens) {
        frames.append(screen.visibleFrame);
    }
    return frames;
}

DeskRect screenFrameUnderMouse(const QList<DeskScreen>& screens, DeskPoint mouse)
{
    for (const DeskScreen& screen : screens) {
        // The whole frame is tested, so a mouse over a dock or menu bar still finds its screen,
        // but the visible part is returned.
        if (screen.frame.contains(mouse)) {
            return screen.visibleFrame;
        }
    }
    if (!screens.isEmpty()) {
        return screens.first().visibleFrame;
    }
    return DeskRect{{0, 0}, {1280, 800}};
}

std::optional<DeskRect> bestOverlapScreenFrame(const QList<DeskRect>& frames, const DeskRect& rect)
{
    std::optional<DeskRect> best;
    double bestArea = 0;
    for (const DeskRect& frame : frames) {
        const auto shared = frame.intersection(rect);
        if (!shared) {
            continue;
        }
        const double area = shared->area();
        if (!best || area > bestArea) {
            best = frame;
            bestArea = area;
        }
    }
    return best;
}

std::optional<DeskRect> nearestScreenFrame(const QList<DeskRect>& frames, const DeskRect& rect)
{
    std::optional<DeskRect> nearest;
    double nearestDistance = 0;
    for (const DeskRect& frame : frames) {
        // The gap between the two ranges along x, or 0 where they overlap. A frame from 0 to 100
        // and a rectangle from 130 to 150 give 30.
        const double dx = std::max({frame.minX() - rect.maxX(), rect.minX() - frame.maxX(), 0.0});
        const double dy = std::max({frame.minY() - rect.maxY(), rect.minY() - frame.maxY(), 0.0});
        // The squared distance orders the frames just as the distance would, so no root is needed.
        const double distance = dx * dx + dy * dy;
        if (!nearest || distance < nearestDistance) {
            nearest = frame;
            nearestDistance = distance;
        }
    }
    return nearest;
}

DeskPoint clampOrigin(DeskPoint origin, DeskSize size, const DeskRect& bounds)
{
    return {clampAxis(origin.x, size.width, bounds.minX(), bounds.size.width),
            clampAxis(origin.y, size.height, bounds.minY(), bounds.size.height)};
}

DeskPoint fitIntoScreens(const QList<DeskRect>& frames, const DeskRect& rect)
{
    auto screen = bestOverlapScreenFrame(frames, rect);
    if (!screen) {
        screen = nearestScreenFrame(frames, rect);
    }
    if (!screen) {
        return rect.origin;
    }
    return clampOrigin(rect.origin, rect.size, *screen);
}

DeskPoint placeBelowAnchor(const QList<DeskRect>& frames, DeskSize size, const DeskRect& anchor)
{
    // With the anchor's lower edge at 100 and a height of 40 the origin is at y 50, leaving the
    // panel's top at 90.
    const DeskPoint below{anchor.midX() - size.width / 2, anchor.minY() - 10 - size.height};
    if (frames.isEmpty()) {
        return below;
    }
    // The first frame that meets the anchor is taken, even if a later one shares more area with
    // it.
    const auto hit = std::find_if(frames.begin(), frames.end(), [&](const DeskRect& f) { return f.intersects(anchor); });
    const DeskRect& screen = hit != frames.end() ? *hit : frames.first();
    const DeskPoint clamped = clampOrigin(below, size, screen);
    // Clamping can push the panel back up over the anchor: a lower edge at 20 and a height of 40
    // give y -30, clamped to 0 on a screen starting there, so the panel would reach 40.
    if (!DeskRect{clamped, size}.intersects(anchor)) {
        return clamped;
    }
    return clampOrigin({anchor.midX() - size.width / 2, anchor.maxY() + 10}, size, screen);
}

std::optional<DeskPoint> savedPillOrigin(const platform::UserDefaults& defaults)
{
    const auto x = storedCoordinate(defaults, kOriginX);
    const auto y = storedCoordinate(defaults, kOriginY);
    // One coordinate alone is useless, so a half-stored position counts as none.
    if (!x || !y) {
        return std::nullopt;
    }
    return DeskPoint{*x, *y};
}

void savePillOrigin(platform::UserDefaults& defaults, DeskPoint origin)
{
    defaults.setDouble(kOriginX, origin.x);
    defaults.setDouble(kOriginY, origin.y);
}

void forgetPillOrigin(platform::UserDefaults& defaults)
{
    defaults.remove(kOriginX);
    defaults.remove(kOriginY);
}
