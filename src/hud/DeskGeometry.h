#pragma once

#include <optional>

// Desk coordinates: the space in which every placement rule of the floating panels is written.
// The origin is the bottom-left corner of the primary screen, y grows upwards, and values are
// points in double precision. Qt's screen coordinates (top-left origin, y downwards, whole
// pixels) meet this space only in DeskCoordinates (hud/DeskScreens.h), so that a rule never
// has to think about which way y runs.

struct DeskPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const DeskPoint&, const DeskPoint&) = default;
};

struct DeskSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const DeskSize&, const DeskSize&) = default;
};

struct DeskRect {
    DeskPoint origin;
    DeskSize size;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double area() const { return size.width * size.height; }

    // The shared part of two rectangles; none when they share no area (rectangles that only
    // touch along an edge or at a corner share none).
    std::optional<DeskRect> intersection(const DeskRect& other) const;
    bool intersects(const DeskRect& other) const { return intersection(other).has_value(); }
    // Half-open on both axes, so a point on the line between two screens belongs to one only.
    bool contains(DeskPoint point) const;

    friend bool operator==(const DeskRect&, const DeskRect&) = default;
};
