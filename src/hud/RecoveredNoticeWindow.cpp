/*
 * Builds and drives the panel that offers a recovered transcript. show() stores the text in the
 * model, rewires the Insert action, builds the panel at the first call and reuses it afterwards. A
 * click runs the model's action, which reaches insert() through a weak handle to the window.
 */
#include "hud/RecoveredNoticeWindow.h"

#include "hud/NoticePanel.h"
#include "hud/NoticePlacement.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr double kCornerRadius = 12;

class RecoveredNoticeView final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        NoticePanel::paintBackdrop(painter, QRectF(rect()), kCornerRadius);
    }
};

}  // namespace

void RecoveredNoticeModel::setText(const QString& value)
{
    // An equal value emits nothing, so a repeated show with the same transcript causes no update.
    if (text_ != value) {
        text_ = value;
        emit textChanged();
    }
}

RecoveredNoticeWindow::RecoveredNoticeWindow(platform::FloatingPanels* panels)
    : self_(std::make_shared<RecoveredNoticeWindow*>(this)), panels_(panels)
{
}

RecoveredNoticeWindow::~RecoveredNoticeWindow()
{
    // The panel is a raw pointer, so it is deleted by hand, and before the model that its button's
    // click handler uses.
    delete panel_;
}

void RecoveredNoticeWindow::show(const QString& text, const QRect& anchor)
{
    // The owner decides when to show it; a process without widgets still cannot.
    if (!hasWidgetApplication()) {
        return;
    }
    // The model must exist before the panel, because the click handler dereferences it.
    if (!model_) {
        model_ = std::make_unique<RecoveredNoticeModel>();
    }
    model_->setText(text);
    std::weak_ptr<RecoveredNoticeWindow*> weak = self_;
    model_->onInsert = [weak] {
        // Once the window is gone the lock fails and the action does nothing.
        if (const auto self = weak.lock()) {
            (*self)->insert();
        }
    };
    if (!panel_) {
        auto* view = new RecoveredNoticeView;
        auto* layout = new QHBoxLayout(view);
        layout->setContentsMargins(14, 0, 14, 0);
        layout->setSpacing(12);
        auto* title = new QLabel(QStringLiteral("Recovered dictation"), view);
        title->setFont(noticeFont());
        title->setStyleSheet(QStringLiteral("color: white;"));
        layout->addWidget(title, 0, Qt::AlignVCenter);
        layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
        insert_ = makeNoticeButton(QStringLiteral("Insert"), view);
        layout->addWidget(insert_, 0, Qt::AlignVCenter);
        // The action is looked up at click time, so the one set by the latest show() runs, though
        // this connection is made once.
        QObject::connect(insert_, &QPushButton::clicked, insert_, [this] { model_->onInsert(); });
        panel_ = new NoticePanel(view, NoticePanel::Clicks::accepted, panels_);
        panel_->setCornerRadius(kCornerRadius);
    }
    panel_->setGeometry(noticeFrameCentredOn(QSize(width, height), anchor));
    panel_->setAlpha(1);
    panel_->orderFrontRegardless();
}

void RecoveredNoticeWindow::orderOut()
{
    if (panel_) {
        panel_->orderOut();
    }
}

void RecoveredNoticeWindow::insert()
{
    // A copy, not a reference into the model: it stays intact whatever the callback does to the
    // model.
    const QString text = model_->text();
    orderOut();
    onInsert(text);
}
