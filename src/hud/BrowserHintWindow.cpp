/*
 * Shows a short message near an anchor rectangle in a panel that is made on first use and then
 * reused. show() puts the text in the model, whose change signal repaints the view, and hands the
 * frame to FadingNotice, which holds the panel. The view wraps the text at paint time, so no
 * layout is stored.
 */
#include "hud/BrowserHintWindow.h"

#include "hud/FadingNotice.h"
#include "hud/NoticePanel.h"
#include "hud/NoticePlacement.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace {

constexpr int kInsetX = 16;
constexpr int kInsetY = 10;
constexpr double kCornerRadius = 14;

// The message centred line by line, at most three lines, the last one cut with an ellipsis when
// more would follow.
class BrowserHintView final : public QWidget {
public:
    // The view keeps a reference to the model, which must therefore outlive it. BrowserHintWindow
    // declares model_ before life_, so the model is destroyed after life_.
    explicit BrowserHintView(const BrowserHintModel& model) : model_(model)
    {
        QObject::connect(&model_, &BrowserHintModel::messageChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        NoticePanel::paintBackdrop(painter, QRectF(rect()), kCornerRadius);
        painter.setPen(Qt::white);
        const QFont font = noticeFont();
        painter.setFont(font);
        const QStringList lines = layoutLines(model_.message(), font, width() - 2 * kInsetX);
        const QFontMetrics metrics(font);
        const int blockHeight = static_cast<int>(lines.size()) * metrics.lineSpacing();
        // Centres the block vertically: two lines of 16 pixels in a view 64 high start at (64 -
        // 32) / 2 = 16.
        int y = (height() - blockHeight) / 2;
        for (const QString& line : lines) {
            painter.drawText(QRect(kInsetX, y, width() - 2 * kInsetX, metrics.lineSpacing()), Qt::AlignCenter, line);
            y += metrics.lineSpacing();
        }
    }

private:
    static QStringList layoutLines(const QString& text, const QFont& font, int lineWidth)
    {
        QTextLayout layout(text, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width must be set before the line's length is read, since it decides where the
            // line breaks.
            line.setLineWidth(lineWidth);
            // With two lines stored, the third takes all the remaining text, not just its own
            // share, so that elidedText() can tell whether it fits and adds the ellipsis only if
            // it does not.
            if (lines.size() == BrowserHintWindow::maxLines - 1) {
                const QString rest = text.mid(line.textStart()).simplified();
                lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, lineWidth));
                break;
            }
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return lines;
    }

    const BrowserHintModel& model_;
};

}  // namespace

void BrowserHintModel::setMessage(const QString& value)
{
    if (message_ != value) {
        message_ = value;
        emit messageChanged();
    }
}

BrowserHintWindow::BrowserHintWindow(platform::Clock& clock, bool runningUnderTests, platform::FloatingPanels* panels)
    : runningUnderTests_(runningUnderTests),
      panels_(panels), life_(std::make_unique<FadingNotice>(clock, visibleSeconds))
{
}

// Defined here because unique_ptr needs the complete FadingNotice, which the header only declares.
BrowserHintWindow::~BrowserHintWindow() = default;

NoticePanel* BrowserHintWindow::panel() const
{
    return life_->panel();
}

void BrowserHintWindow::show(const QString& message, const QRect& anchor)
{
    if (runningUnderTests_ || !hasWidgetApplication()) {
        return;
    }
    // Set before a panel exists, so a new view's first paint already has the text.
    model_.setMessage(message);
    if (!life_->panel()) {
        auto* panel = new NoticePanel(new BrowserHintView(model_), NoticePanel::Clicks::passedThrough, panels_);
        panel->setCornerRadius(kCornerRadius);
        life_->setPanel(panel);
    }
    life_->present(noticeFrameBelow(QSize(width, height), anchor));
}

void BrowserHintWindow::hide()
{
    life_->hide();
}
