/*
 * Derives the overlap of two desk rectangles and the point test from their edges, keeping no
 * state.
 */
#include "hud/DeskGeometry.h"

#include <algorithm>

std::optional<DeskRect> DeskRect::intersection(const DeskRect& other) const
{
    const double left = std::max(minX(), other.minX());
    const double right = std::min(maxX(), other.maxX());
    const double bottom = std::max(minY(), other.minY());
    const double top = std::min(maxY(), other.maxY());
    // Written so that a not-a-number edge shares nothing.
    if (!(right > left) || !(top > bottom)) {
        return std::nullopt;
    }
    // Back from edges to origin and size: spans 0 to 10 and 6 to 20 share 6 to 10, stored as 6 and
    // 4.
    return DeskRect{{left, bottom}, {right - left, top - bottom}};
}

bool DeskRect::contains(DeskPoint point) const
{
    return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
}
