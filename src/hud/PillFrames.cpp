/*
 * Computes the pill's frame from a style and a snapshot of the desk, keeping no state: a usable
 * current frame wins, then the saved origin, then the mouse's screen.
 */
#include "hud/PillFrames.h"

DeskSize pillSize(RecordingWindowStyle style)
{
    switch (style) {
    case RecordingWindowStyle::mini:
        return {420, 52};
    case RecordingWindowStyle::orb:
        return {420, 206};
    case RecordingWindowStyle::classic:
    case RecordingWindowStyle::siriWave:
    case RecordingWindowStyle::none:
        break;
    }
    return {520, 140};
}

DeskPoint pillCentredOrigin(RecordingWindowStyle style, const DeskRect& frame)
{
    const DeskSize size = pillSize(style);
    return {frame.midX() - size.width / 2, frame.midY() - size.height / 2};
}

DeskRect pillFirstShowFrame(RecordingWindowStyle style, const PillDesk& desk)
{
    const DeskSize size = pillSize(style);
    if (desk.savedOrigin) {
        const DeskRect saved{*desk.savedOrigin, size};
        // A saved origin whose rectangle matches no screen falls through to centring.
        if (const auto screen = bestOverlapScreenFrame(desk.visibleFrames, saved)) {
            return {clampOrigin(saved.origin, size, *screen), size};
        }
    }
    return {pillCentredOrigin(style, desk.underMouse), size};
}

DeskRect pillTargetFrame(RecordingWindowStyle style, const std::optional<DeskRect>& current, const PillDesk& desk)
{
    // The size test alone would let `none` keep a classic pill's frame, since both are 520 by 140.
    if (style != RecordingWindowStyle::none && current && current->size == pillSize(style)) {
        for (const DeskRect& frame : desk.visibleFrames) {
            if (frame.intersects(*current)) {
                return *current;
            }
        }
    }
    return pillFirstShowFrame(style, desk);
}

DeskRect pillRestyledFrame(const DeskRect& current, RecordingWindowStyle style, const QList<DeskRect>& visibleFrames)
{
    // Growing from a fixed corner can cross an edge: classic at x = 1000 ends at 1520, past a
    // 1440-wide screen, so the origin is fitted afterwards.
    const DeskRect resized{current.origin, pillSize(style)};
    return {fitIntoScreens(visibleFrames, resized), resized.size};
}
