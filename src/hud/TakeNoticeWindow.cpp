/*
 * Shows a take's outcome in a capsule with an optional Retry button. show() writes the message and
 * the button's state into the model, builds the panel once, and hands it with its frame to the
 * fading notice, which runs its time on screen. Labels follow the model through signals, so later
 * calls update the same panel. Retry goes from the button through the model's action to the
 * owner's callback.
 */
#include "hud/TakeNoticeWindow.h"

#include "hud/FadingNotice.h"
#include "hud/NoticePanel.h"
#include "hud/NoticePlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

// The capsule behind the message and the button.
class TakeNoticeView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        NoticePanel::paintBackdrop(painter, QRectF(rect()), height() / 2.0);
    }
};

}  // namespace

void TakeNoticeModel::setMessage(const QString& value)
{
    if (message_ != value) {
        message_ = value;
        emit messageChanged();
    }
}

void TakeNoticeModel::setShowsRetry(bool value)
{
    if (showsRetry_ != value) {
        showsRetry_ = value;
        emit showsRetryChanged();
    }
}

TakeNoticeWindow::TakeNoticeWindow(platform::Clock& clock, bool runningUnderTests, platform::FloatingPanels* panels)
    : runningUnderTests_(runningUnderTests),
      panels_(panels),
      life_(std::make_unique<FadingNotice>(clock, visibleSeconds)),
      self_(std::make_shared<TakeNoticeWindow*>(this))
{
}

// Defined here because the unique_ptr needs the complete FadingNotice type to delete it, and the
// header only declares it.
TakeNoticeWindow::~TakeNoticeWindow() = default;

NoticePanel* TakeNoticeWindow::panel() const
{
    return life_->panel();
}

void TakeNoticeWindow::show(const QString& message, bool showsRetry, const QRect& anchor)
{
    if (runningUnderTests_ || !hasWidgetApplication()) {
        return;
    }
    // The model is filled before the width is measured below, as the capsule's width depends on
    // the message and on whether the button shows.
    model_.setMessage(message);
    model_.setShowsRetry(showsRetry);
    std::weak_ptr<TakeNoticeWindow*> weak = self_;
    model_.onRetry = [weak] {
        if (const auto self = weak.lock()) {
            TakeNoticeWindow* notice = *self;
            // Hiding comes first, so it cannot undo anything the owner's callback puts on screen.
            notice->hide();
            notice->onRetry();
        }
    };
    // The panel must be set before fittedWidth(), which reads its layout without a null check.
    if (!life_->panel()) {
        life_->setPanel(makePanel());
    }
    life_->present(noticeFrameCentredOn(QSize(fittedWidth(), height), anchor));
}

void TakeNoticeWindow::hide()
{
    life_->hide();
}

NoticePanel* TakeNoticeWindow::makePanel()
{
    auto* view = new TakeNoticeView;
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(10);
    message_ = new QLabel(view);
    message_->setFont(noticeFont());
    message_->setStyleSheet(QStringLiteral("color: white;"));
    // Plain text keeps characters such as < in a message from being read as markup.
    message_->setTextFormat(Qt::PlainText);
    layout->addWidget(message_, 0, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(6, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    retry_ = makeNoticeButton(QStringLiteral("Retry"), view);
    layout->addWidget(retry_, 0, Qt::AlignVCenter);

    // The model was filled before these connections existed, so its first values are copied by
    // hand; the signals carry only later changes.
    message_->setText(model_.message());
    retry_->setVisible(model_.showsRetry());
    // The label is the connection's context, so the connection ends when the label is destroyed.
    // The button's connections work the same way.
    QObject::connect(&model_, &TakeNoticeModel::messageChanged, message_,
                     [this] { message_->setText(model_.message()); });
    QObject::connect(&model_, &TakeNoticeModel::showsRetryChanged, retry_,
                     [this] { retry_->setVisible(model_.showsRetry()); });
    QObject::connect(retry_, &QPushButton::clicked, retry_, [this] { model_.onRetry(); });

    auto* panel = new NoticePanel(view, NoticePanel::Clicks::accepted, panels_);
    // Half the height makes the ends round: 20 for a height of 40, matching the radius the view
    // paints with.
    panel->setCornerRadius(height / 2.0);
    return panel;
}

// Needs an existing panel. A layout hint of 260 gives the standard 300, and one of 420 gives 420.
int TakeNoticeWindow::fittedWidth() const
{
    // One line, never cut: a message longer than the capsule widens it.
    return std::max(width, panel()->content()->layout()->sizeHint().width());
}
