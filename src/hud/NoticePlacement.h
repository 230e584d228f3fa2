#pragma once

#include <QRect>
#include <QSize>

// Where a notice of a size stands for an anchor (the pill's frame), in Qt's screen coordinates,
// by the placement rules of the floating panels.

// Centred on the anchor and moved into the screen it overlaps most, else the nearest one; a
// panel wider than that screen is narrowed to its width. With no screens, centred.
QRect noticeFrameCentredOn(QSize size, const QRect& anchor);

// Centred 10 points below the anchor, or above it where below would cover it.
QRect noticeFrameBelow(QSize size, const QRect& anchor);
