/*
 * Keeps a listening model up to date for its users while drawing no window. present() starts a
 * session from empty levels and the listening phase, whereas show() changes only the style and
 * leaves phase and levels alone.
 */
#include "hud/QuietHud.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

void QuietListeningHUD::present(RecordingWindowStyle style)
{
    model_.setLevels({});
    model_.setPhase(PillPhase::listening());
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
}

void QuietListeningHUD::show(RecordingWindowStyle style)
{
    model_.setStyle(style);
    model_.setAnimating(style != RecordingWindowStyle::none);
}

void QuietListeningHUD::setPhaseText(const QString& text)
{
    // Only this exact text is reworded; any other text becomes the writing phase unchanged.
    model_.setPhase(PillPhase::writing(text == QStringLiteral("Transcribing…") ? QStringLiteral("Writing…") : text));
    model_.setLevels({});
}

void QuietListeningHUD::hide()
{
    model_.setAnimating(false);
}

QRect QuietListeningHUD::targetFrame(RecordingWindowStyle) const
{
    const QSize size(520, 140);
    // Screens exist only under a GUI application, so a console process gets the frame at 0, 0.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        ? QGuiApplication::primaryScreen()
        : nullptr;
    if (!screen) {
        return QRect(QPoint(0, 0), size);
    }
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(screen->availableGeometry().center());
    return frame;
}
