#pragma once

#include <QWidget>

namespace platform {
class FloatingPanels;
}

class QPainter;

// A floating panel of the notices: a frameless tool window above other windows, on screen
// without ever taking the keyboard focus from the application in front. Its content view draws
// itself; the panel cuts the window to the view's outline, so that the corners stay clear on a
// desktop without a compositor too.
class NoticePanel final : public QWidget {
public:
    enum class Clicks { accepted, passedThrough };

    // With the desktop's floating panels, each showing asks the window manager to keep the
    // panel above the others on every workspace and out of the taskbar, like the pill.
    NoticePanel(QWidget* content, Clicks clicks, platform::FloatingPanels* panels = nullptr);

    QWidget* content() const { return content_; }
    // Shows the panel in front without activating it or the application.
    void orderFrontRegardless();
    void orderOut() { hide(); }
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    // The outline of the notices' backdrop: a rounded rectangle whose radius is half the
    // height for a capsule.
    void setCornerRadius(double radius);
    // Black at 0.82 in the panel's outline, as every notice draws behind its content.
    static void paintBackdrop(QPainter& painter, const QRectF& rect, double radius);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    QWidget* content_;
    platform::FloatingPanels* panels_;
    double alpha_ = 1.0;
    double radius_ = 0;
};

class QPushButton;

// The look the notices share: the desktop's font at 13 pixels, medium weight; a small filled
// button in the accent colour.
QFont noticeFont();
// Windows need the application object of the widgets; without one a notice shows nothing.
bool hasWidgetApplication();
QPushButton* makeNoticeButton(const QString& title, QWidget* parent);
