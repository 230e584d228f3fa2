#include "windows/SectionForm.h"

#include "windows/WrappingLabel.h"

#include <QEvent>
#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

class WheelOnlyWithFocus final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Ignored and filtered out: the application hands it on to the page behind.
            event->ignore();
            return true;
        }
        return false;
    }
};

}  // namespace

QVBoxLayout* makeSectionColumn(QWidget& view, int margin, int spacing)
{
    auto* outer = new QVBoxLayout(&view);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page is no stop of its own: Tab goes from the sidebar to its first control, and the
    // page follows the focus from control to control. The keys that scroll it (the arrows,
    // PageUp, PageDown) still reach it from a control that leaves them alone.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(content);
    return column;
}

QVBoxLayout* addFormGroup(QVBoxLayout& column, const QString& header, const QString& footer)
{
    auto* group = new QGroupBox(header);
    if (!header.isEmpty()) {
        group->setAccessibleName(header);
    }
    auto* rows = new QVBoxLayout(group);
    column.addWidget(group);
    if (!footer.isEmpty()) {
        column.addWidget(dimmedLabel(footer));
    }
    return rows;
}

QLabel* dimmedLabel(const QString& text)
{
    auto* label = new WrappingLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* warningLabel(const QString& text)
{
    auto* label = new WrappingLabel(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    return label;
}

void setValueText(QLabel& label, const QString& text)
{
    label.setText(text);
    label.setAccessibleDescription(text);
}

void takeWheelOnlyWithFocus(QWidget& control)
{
    control.setFocusPolicy(Qt::StrongFocus);
    control.installEventFilter(new WheelOnlyWithFocus(&control));
}
