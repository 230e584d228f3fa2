/*
 * Shows a long column of equal rows while keeping widgets just for those near the view. The size
 * hint covers the full count, so the scroll bar behaves as if all rows existed. Showing, moving,
 * resizing and scrolling lead to makeRowsNearView, which works out the wanted index range, drops
 * rows outside it and has makeRow build the missing ones. Positions follow from the index and
 * pitch() alone, so the first row's height must be known before a range can be computed.
 */
#include "windows/LazyRowList.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// Until the list is on screen, what a window of the usual size would show.
constexpr int kUnplacedViewHeight = 600;

}  // namespace

LazyRowList::LazyRowList(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A style may answer with a negative value when it has no single spacing; that would make rows
    // overlap.
    spacing_ = std::max(0, style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
}

void LazyRowList::setRows(int count, RowFactory factory)
{
    for (const auto& [index, row] : rows_) {
        // Hidden at once, since deleteLater leaves the widget alive until control returns to the
        // event loop.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    count_ = count;
    factory_ = std::move(factory);
    rowHeight_ = 0;
    widest_ = 0;
    if (count_ > 0) {
        // The first row gives every row's height.
        QWidget* first = makeRow(0);
        rowHeight_ = first->sizeHint().height();
    }
    updateGeometry();
    makeRowsNearView();
}

QList<QWidget*> LazyRowList::madeRows() const
{
    QList<QWidget*> made;
    for (const auto& [index, row] : rows_) {
        made.append(row);
    }
    return made;
}

QSize LazyRowList::sizeHint() const
{
    // The last row has no gap after it: 3 rows of height 30 with spacing 6 give 3 * 36 - 6 = 102.
    // An empty list has height 0.
    return {widest_, count_ > 0 ? count_ * pitch() - spacing_ : 0};
}

QSize LazyRowList::minimumSizeHint() const
{
    return sizeHint();
}

void LazyRowList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rows are placed by hand, without a layout, so a new width has to be passed on to each.
    for (const auto& [index, row] : rows_) {
        place(index, *row);
    }
    makeRowsNearView();
}

void LazyRowList::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    makeRowsNearView();
}

void LazyRowList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrollArea();
    makeRowsNearView();
}

bool LazyRowList::eventFilter(QObject* watched, QEvent* event)
{
    if (scrollArea_ && watched == scrollArea_->viewport() && event->type() == QEvent::Resize) {
        makeRowsNearView();
    }
    return QWidget::eventFilter(watched, event);
}

void LazyRowList::followScrollArea()
{
    // The search runs when the list is shown, as it may be created before it is put into a scroll
    // area. Stopping here on later shows avoids a second connection.
    if (scrollArea_) {
        return;
    }
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(above)) {
            scrollArea_ = area;
            break;
        }
    }
    if (!scrollArea_) {
        return;
    }
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRowList::makeRowsNearView);
    scrollArea_->viewport()->installEventFilter(this);
}

void LazyRowList::makeRowsNearView()
{
    // Also keeps the divisions below from dividing by zero.
    if (count_ == 0 || pitch() <= 0) {
        return;
    }
    // The part of the list the scroll area shows, in the list's own coordinates.
    int top = 0;
    int viewHeight = kUnplacedViewHeight;
    if (scrollArea_ && isVisible()) {
        QWidget* viewport = scrollArea_->viewport();
        top = mapFrom(viewport, QPoint(0, 0)).y();
        viewHeight = viewport->height();
    }
    // Half a screen either side: a scroll step finds its rows made.
    const int first = std::clamp((top - viewHeight / 2) / pitch(), 0, count_ - 1);
    const int last = std::clamp((top + viewHeight + viewHeight / 2) / pitch(), 0, count_ - 1);

    bool changed = false;
    for (auto it = rows_.begin(); it != rows_.end();) {
        QWidget* row = it->second;
        // The row with the keyboard focus stays, wherever it has scrolled to.
        const bool focused = row->isAncestorOf(QApplication::focusWidget());
        if ((it->first < first || it->first > last) && !focused) {
            row->hide();
            row->deleteLater();
            it = rows_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        // A focused row kept from outside the range leaves gaps in the map, so each index is
        // checked on its own.
        if (!rows_.contains(index)) {
            makeRow(index);
            changed = true;
        }
    }
    if (changed) {
        emit rowsChanged();
    }
}

QWidget* LazyRowList::makeRow(int index)
{
    QWidget* row = factory_(index);
    row->setParent(this);
    rows_[index] = row;
    const int width = row->minimumSizeHint().width();
    // The width grows but doesn't shrink until setRows, so the list doesn't change width as rows
    // come and go.
    if (width > widest_) {
        widest_ = width;
        updateGeometry();
    }
    place(index, *row);
    row->show();
    return row;
}

void LazyRowList::place(int index, QWidget& row) const
{
    row.setGeometry(0, index * pitch(), width(), rowHeight_);
}
