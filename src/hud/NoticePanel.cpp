/*
 * Wraps a notice's content in a frameless tool window that shows without taking focus, and
 * supplies the backdrop, font and button the notices share. The layout makes the panel the
 * content's parent, so the content is deleted with it. Size and corner radius both shape the
 * window mask, so a change of either cuts it again.
 */
#include "hud/NoticePanel.h"

#include "platform/FloatingPanels.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QVBoxLayout>

NoticePanel::NoticePanel(QWidget* content, Clicks clicks, platform::FloatingPanels* panels)
    : content_(content), panels_(panels)
{
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    if (clicks == Clicks::passedThrough) {
        flags |= Qt::WindowTransparentForInput;
    }
    setWindowFlags(flags);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
}

void NoticePanel::orderFrontRegardless()
{
    // Preparation belongs to the step from hidden to shown; a call on a visible panel just raises
    // it. Without panels_, the window flags alone ask for the place on top.
    if (panels_ && !isVisible()) {
        panels_->prepareToShow(*this);
    }
    show();
    raise();
}

void NoticePanel::setAlpha(double alpha)
{
    alpha_ = alpha;
    setWindowOpacity(alpha);
}

void NoticePanel::setCornerRadius(double radius)
{
    radius_ = radius;
    updateMask();
}

void NoticePanel::paintBackdrop(QPainter& painter, const QRectF& rect, double radius)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // 0.82 * 255 is 209.1, so the alpha is 209. The painter keeps this brush, the missing pen and
    // the antialiasing after the call.
    painter.setBrush(QColor(0, 0, 0, qRound(0.82 * 255)));
    painter.drawRoundedRect(rect, radius, radius);
}

void NoticePanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void NoticePanel::updateMask()
{
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), radius_, radius_);
    // At radius 0 the mask is the whole rectangle.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

QFont noticeFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    return font;
}

QPushButton* makeNoticeButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    // A click must work while another program keeps the keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = noticeFont();
    font.setPixelSize(11);
    button->setFont(font);
    // The accent is read once, so a later palette change does not recolour an existing button.
    const QColor accent = QApplication::palette().color(QPalette::Highlight);
    button->setStyleSheet(QStringLiteral("QPushButton { color: white; background: %1; border: none;"
                                         " border-radius: 5px; padding: 3px 10px; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(accent.name(), accent.darker(130).name()));
    return button;
}

bool hasWidgetApplication()
{
    // The cast gives null both when no application object exists and when it is not a widget
    // application.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
