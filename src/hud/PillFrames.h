#pragma once

#include "hud/RecordingWindowStyle.h"
#include "hud/ScreenPlacement.h"

#include <optional>

// The pill's size in each style, in points; `none` is only used for anchors and the reset.
DeskSize pillSize(RecordingWindowStyle style);

// What the pill's frame rules look at, at one moment.
struct PillDesk {
    QList<DeskRect> visibleFrames;
    DeskRect underMouse;
    std::optional<DeskPoint> savedOrigin;
};

// Where a pill of the style comes up: at the saved origin clamped into the screen that
// rectangle overlaps most, else centred on the screen under the mouse.
DeskRect pillFirstShowFrame(RecordingWindowStyle style, const PillDesk& desk);

// Where the pill of the style stands or would stand: the current (or last shown) frame when it
// has the style's size and still meets a screen, else where it would first show.
DeskRect pillTargetFrame(RecordingWindowStyle style, const std::optional<DeskRect>& current, const PillDesk& desk);

// A visible pill restyled: the bottom-left corner stays, the size changes, and the pill is
// kept inside the visible frame of its screen.
DeskRect pillRestyledFrame(const DeskRect& current, RecordingWindowStyle style, const QList<DeskRect>& visibleFrames);

// Centred on the frame with the style's half size, not clamped.
DeskPoint pillCentredOrigin(RecordingWindowStyle style, const DeskRect& frame);
