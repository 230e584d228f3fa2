/*
 * Builds the pill's window and keeps its nested widgets and outline in step with its size. The
 * panel is the Qt parent of the chrome and the chrome that of the pill view, so both go with the
 * panel. The chrome does no painting: it turns a style into a fill and hands that to the view,
 * which is why setContent has to come before applyChrome.
 */
#include "hud/ListeningPanel.h"

#include "hud/ListeningHUDView.h"

#include <QPainterPath>
#include <QRegion>

ListeningChromeView::ListeningChromeView(bool translucent, QWidget* parent) : QWidget(parent), translucent_(translucent)
{
}

void ListeningChromeView::setContent(ListeningHUDView* content)
{
    content_ = content;
}

void ListeningChromeView::applyChrome(RecordingWindowStyle style)
{
    const bool bare = style == RecordingWindowStyle::orb || style == RecordingWindowStyle::none;
    backdropShown_ = !bare;
    shadowOpacity_ = bare ? 0 : 0.38;
    cornerRadius_ = style == RecordingWindowStyle::none ? 0 : 18;
    if (content_) {
        // Alpha 214 of 255 lets about 16 percent of what lies behind show through. The opaque
        // window gets a solid colour, and the second argument tells the view that black lies under
        // it.
        content_->setBackdrop(backdropShown_ ? std::optional<QColor>(translucent_ ? QColor(22, 22, 26, 214)
                                                                                    : QColor(34, 34, 38))
                                             : std::nullopt,
                              !translucent_);
    }
}

ListeningPanel::ListeningPanel(ListeningHUDModel& model, bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      translucent_(translucent)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    // It is never the active window, where alone Qt shows tooltips by default.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QString());
    if (translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::black);
        setPalette(palette);
    }
    chrome_ = new ListeningChromeView(translucent, this);
    view_ = new ListeningHUDView(model, chrome_);
    chrome_->setContent(view_);
    // resizeEvent dereferences chrome_ and view_, so the first size is set once both exist.
    resize(520, 140);
}

void ListeningPanel::resizeEvent(QResizeEvent*)
{
    chrome_->setGeometry(rect());
    view_->setGeometry(chrome_->rect());
    updateMask();
}

void ListeningPanel::updateMask()
{
    if (translucent_) {
        return;
    }
    // Without a compositor the window is opaque: its shape is cut to the rounded rectangle.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}
