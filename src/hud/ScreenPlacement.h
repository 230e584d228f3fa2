#pragma once

#include "hud/DeskGeometry.h"

#include <QList>

#include <optional>

namespace platform {
class UserDefaults;
}

// Where floating panels go on a desk of one or more screens, in desk coordinates. The pill and
// the notices share these rules, so every panel stays inside the visible part of a screen.

// One screen: its whole frame and the part of it that panels and docks leave free.
struct DeskScreen {
    DeskRect frame;
    DeskRect visibleFrame;
    friend bool operator==(const DeskScreen&, const DeskScreen&) = default;
};

// The visible frames, in the order of the screens.
QList<DeskRect> visibleFrames(const QList<DeskScreen>& screens);

// The visible frame of the first screen whose frame holds the mouse; else that of the main
// screen (the first of the list); with no screens at all, 0, 0, 1280 × 800.
DeskRect screenFrameUnderMouse(const QList<DeskScreen>& screens, DeskPoint mouse);

// The frame that shares the largest area with the rectangle; an earlier frame wins a tie.
// None when no frame shares any area with it.
std::optional<DeskRect> bestOverlapScreenFrame(const QList<DeskRect>& frames, const DeskRect& rect);

// The frame nearest to the rectangle by edge distance (0 when they overlap); an earlier frame
// wins a tie. None for an empty list.
std::optional<DeskRect> nearestScreenFrame(const QList<DeskRect>& frames, const DeskRect& rect);

// Moves an origin so that a panel of the size lies inside the bounds, each axis on its own.
// Along an axis where the panel is at least as large as the bounds it is centred on them.
DeskPoint clampOrigin(DeskPoint origin, DeskSize size, const DeskRect& bounds);

// The origin of the rectangle moved into the screen it overlaps most, else into the nearest
// one; unchanged when there are no screens.
DeskPoint fitIntoScreens(const QList<DeskRect>& frames, const DeskRect& rect);

// A panel of the size centred 10 points below the anchor, or 10 points above it when below
// would cover the anchor once clamped into the anchor's screen.
DeskPoint placeBelowAnchor(const QList<DeskRect>& frames, DeskSize size, const DeskRect& anchor);

// The pill's position as the user dragged it: "kib.pillOriginX" and "kib.pillOriginY", its
// bottom-left corner in desk coordinates. None unless both hold finite numbers.
std::optional<DeskPoint> savedPillOrigin(const platform::UserDefaults& defaults);
void savePillOrigin(platform::UserDefaults& defaults, DeskPoint origin);
void forgetPillOrigin(platform::UserDefaults& defaults);
