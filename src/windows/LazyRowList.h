#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QAbstractScrollArea;

// A column of rows of one height inside a section's scroll area, of which only the rows on
// screen and half a screen either side exist as widgets: a list of a thousand rules is made, laid
// out and painted in the time of the few the user sees. Rows are made by the factory when they
// come near the view, and again after they went. Main thread only.
class LazyRowList final : public QWidget {
    Q_OBJECT
public:
    using RowFactory = std::function<QWidget*(int index)>;

    explicit LazyRowList(QWidget* parent = nullptr);

    // Replaces every row. The old rows go at the next turn of the event loop: the clicked
    // button may be one of them.
    void setRows(int count, RowFactory factory);
    int rowCount() const { return count_; }
    // The rows that exist, in order.
    QList<QWidget*> madeRows() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Rows were made or let go: the keyboard's order through them is to be set again.
    void rowsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followScrollArea();
    void makeRowsNearView();
    QWidget* makeRow(int index);
    void place(int index, QWidget& row) const;
    int pitch() const { return rowHeight_ + spacing_; }

    int count_ = 0;
    RowFactory factory_;
    std::map<int, QWidget*> rows_;
    int rowHeight_ = 0;
    int spacing_ = 0;
    int widest_ = 0;
    QPointer<QAbstractScrollArea> scrollArea_;
};
