/*
 * Draws the tray and window icons from vector shapes, one pixmap for each size. The icon functions
 * call render, which scales the painter to the grid and has drawSymbol draw the same shape twice,
 * first with a wide light pen and then with a narrower dark one. The shape functions take their
 * fill from the current pen, so one drawing serves both passes.
 */
#include "app/TrayAppearance.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

// The tray symbols, drawn on a 24-unit grid so that every size comes out crisp.
namespace {

constexpr double grid = 24.0;
const QColor ink(0x2b, 0x2b, 0x2b);
const QColor halo(255, 255, 255, 200);

void drawMic(QPainter& p, bool filled)
{
    // The radius of 3.5 is half the width of 7, which makes both ends half circles.
    const QRectF capsule(8.5, 3, 7, 12);
    if (filled) {
        p.setBrush(p.pen().color());
    }
    p.drawRoundedRect(capsule, 3.5, 3.5);
    // drawPath fills open paths too, so a brush left set would fill the cradle.
    p.setBrush(Qt::NoBrush);
    QPainterPath cradle;
    cradle.moveTo(5.5, 11);
    cradle.cubicTo(5.5, 15.5, 8.5, 18, 12, 18);
    cradle.cubicTo(15.5, 18, 18.5, 15.5, 18.5, 11);
    p.drawPath(cradle);
    p.drawLine(QPointF(12, 18), QPointF(12, 21));
    p.drawLine(QPointF(9, 21), QPointF(15, 21));
}

void drawArrowDownCircle(QPainter& p)
{
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.drawLine(QPointF(12, 7.5), QPointF(12, 16));
    p.drawLine(QPointF(8.5, 12.5), QPointF(12, 16));
    p.drawLine(QPointF(15.5, 12.5), QPointF(12, 16));
}

void drawEllipsisCircle(QPainter& p)
{
    // The ring comes before the brush is set, or it would be filled and swallow the dots.
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setBrush(p.pen().color());
    for (double x : {8.0, 12.0, 16.0}) {
        p.drawEllipse(QPointF(x, 12), 1.1, 1.1);
    }
}

void drawExclamationTriangle(QPainter& p)
{
    QPainterPath triangle;
    triangle.moveTo(12, 3.5);
    triangle.lineTo(21, 19.5);
    triangle.lineTo(3, 19.5);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.drawLine(QPointF(12, 9), QPointF(12, 14));
    p.setBrush(p.pen().color());
    p.drawEllipse(QPointF(12, 16.8), 0.9, 0.9);
}

void drawSymbol(QPainter& p, TraySymbol symbol)
{
    switch (symbol) {
    case TraySymbol::mic:
        return drawMic(p, false);
    case TraySymbol::micFill:
        return drawMic(p, true);
    case TraySymbol::arrowDownCircle:
        return drawArrowDownCircle(p);
    case TraySymbol::ellipsisCircle:
        return drawEllipsisCircle(p);
    case TraySymbol::exclamationTriangle:
        return drawExclamationTriangle(p);
    }
}

QPixmap render(TraySymbol symbol, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen widths scale as well: at 16 pixels the factor is 2/3, so the halo is 2.4 pixels wide and
    // the ink 1.2, which leaves 0.6 of light on either side.
    p.scale(size / grid, size / grid);
    // A light halo first keeps the dark symbol readable on dark trays too.
    p.setPen(QPen(halo, 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSymbol(p, symbol);
    // Some shapes leave their fill brush set; without this reset the second pass would fill the
    // ellipsis ring with the halo's colour.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    drawSymbol(p, symbol);
    return pixmap;
}

}  // namespace

// QPixmap needs the GUI application object, so icons can be made only once that exists.
QIcon trayIcon(TraySymbol symbol)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        icon.addPixmap(render(symbol, size));
    }
    return icon;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addPixmap(render(TraySymbol::mic, size));
    }
    return icon;
}
