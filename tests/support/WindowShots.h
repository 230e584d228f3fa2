#pragma once

#include "SorbelinProcess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

// What the X server shows of one window, read with the desktop's tools, for tests of windows
// that belong to the code under test or to another process.
namespace windowshots {

inline QString info(const QString& window)
{
    return SorbelinProcess::tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
}

inline bool isMapped(const QString& window)
{
    return info(window).contains(QStringLiteral("IsViewable"));
}

// A number of the window's description, -1 when it has none.
inline int infoField(const QString& text, const char* name)
{
    const qsizetype at = text.indexOf(QLatin1String(name));
    return at < 0 ? -1 : text.mid(at + qsizetype(qstrlen(name))).section(u'\n', 0, 0).trimmed().toInt();
}

inline QSize size(const QString& window)
{
    const QString text = info(window);
    return {infoField(text, "Width:"), infoField(text, "Height:")};
}

// Where the window's top-left corner is on the screen.
inline QPoint position(const QString& window)
{
    const QString text = info(window);
    return {infoField(text, "Absolute upper-left X:"), infoField(text, "Absolute upper-left Y:")};
}

// The window's pixels as the server holds them.
inline QImage screenshot(const QString& window)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("window.png"));
    SorbelinProcess::tool(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
    return QImage(path);
}

// Not a blank, black or single-coloured rectangle: many colours, and a few bright pixels.
inline bool hasDrawnContent(const QImage& image)
{
    if (image.isNull()) {
        return false;
    }
    QSet<QRgb> colours;
    int bright = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QRgb pixel = image.pixel(x, y);
            colours.insert(pixel);
            bright += qGray(pixel) > 110;
        }
    }
    return colours.size() > 16 && bright > 20;
}

inline QString focusedWindow()
{
    return SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed();
}

}  // namespace windowshots
