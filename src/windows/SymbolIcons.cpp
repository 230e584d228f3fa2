/*
 * Turns a symbol name into an icon. symbolIcon gets a theme name from themeIconName, tries it in
 * the desktop icon theme as it is and then in its symbolic form, and falls back to drawnIcon. The
 * fallback paints a 32 by 32 pixmap, so a symbol that has no table entry still gets a visible
 * mark.
 */
#include "windows/SymbolIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A plain mark in the text colour: a rounded square with the symbol's first letter, or a
// check mark for the confirmation symbol. Enough to tell rows apart where a theme is missing.
QIcon drawnIcon(const QString& symbol)
{
    const int size = 32;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the prefix counts, so a name such as "checkmark.circle.fill" gets the green disc and
    // white tick.
    const bool check = symbol.startsWith(QStringLiteral("checkmark"));
    const QColor ink = check ? QColor(0x2e, 0xa0, 0x43) : QColor(0x55, 0x55, 0x5a);
    painter.setPen(QPen(ink, 2.5));
    if (check) {
        painter.setBrush(ink);
        painter.drawEllipse(QRectF(2, 2, size - 4, size - 4));
        QPainterPath tick;
        tick.moveTo(9, 16.5);
        tick.lineTo(14, 21.5);
        tick.lineTo(23, 11);
        painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 3, size - 6, size - 6), 7, 7);
        QFont font = painter.font();
        font.setPixelSize(16);
        font.setBold(true);
        painter.setFont(font);
        // The first letter in upper case: "house" shows as "H".
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, symbol.left(1).toUpper());
    }
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

QString themeIconName(const QString& symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("house"), QStringLiteral("go-home")},
        {QStringLiteral("text.book.closed"), QStringLiteral("accessories-dictionary")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-medium")},
        {QStringLiteral("square.stack"), QStringLiteral("package-x-generic")},
        {QStringLiteral("clock"), QStringLiteral("document-open-recent")},
        {QStringLiteral("mic"), QStringLiteral("audio-input-microphone")},
        {QStringLiteral("accessibility"), QStringLiteral("preferences-desktop-accessibility")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-default")},
    };
    // An unknown symbol yields an empty string, which tells symbolIcon to skip the theme and draw.
    return names.value(symbol);
}

QIcon symbolIcon(const QString& symbol)
{
    const QString name = themeIconName(symbol);
    if (!name.isEmpty()) {
        // Newer themes ship some icons only in their symbolic form.
        for (const QString& candidate : {name, name + QStringLiteral("-symbolic")}) {
            // Asked before loading, so a name the theme lacks moves on to the next candidate. For
            // "mic" these are "audio-input-microphone", then "audio-input-microphone-symbolic".
            if (QIcon::hasThemeIcon(candidate)) {
                return QIcon::fromTheme(candidate);
            }
        }
    }
    return drawnIcon(symbol);
}
