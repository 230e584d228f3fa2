/*
 * Shows the saved transcripts as a searchable list and passes the user's actions to the
 * controller, which holds the history, the selection and the settings. Its signals come back here:
 * a changed history rebuilds the list through refreshList, which ends in refreshSelection, and
 * changed settings go through refresh. The list's rows and rowIDs_ run in parallel, so a row
 * number leads to an entry only while both come from the same search. updatingSelection_ marks
 * changes made by the code, so that they are not reported as the user's. A retention change that
 * deletes entries passes through flow_ and a dialog first.
 */
#include "windows/HistorySectionView.h"

#include "dictation/controller/DictationController.h"
#include "dictation/history/HistoryStore.h"
#include "windows/SectionForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kRetentionPickerWidth = 240;
constexpr int kRowPadding = 6;
constexpr int kCaptionGap = 2;

// A row's text: the entry's text, then its caption on a line of its own, which is what a screen
// reader reads of the row; the row draws the two apart.
QString rowText(const HistoryEntry& entry)
{
    QString caption = historyRowCaption(entry);
    // The caption must stay on one line, since splitRow takes the last newline as the border
    // between text and caption.
    caption.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return entry.text + QLatin1Char('\n') + caption;
}

struct RowParts {
    QString text;
    QString caption;
};

RowParts splitRow(const QString& row)
{
    // Searching from the end keeps the newlines of the text itself: two lines of text and a
    // caption split after the second line. A row without a newline is all text.
    const qsizetype end = row.lastIndexOf(QLatin1Char('\n'));
    return end < 0 ? RowParts{row, QString()} : RowParts{row.left(end), row.mid(end + 1)};
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    // A font set in pixels reports a point size of -1, so it is scaled by its pixel size instead:
    // 20 pixels become 17, and the result never drops below 1.
    if (base.pointSizeF() > 0) {
        font.setPointSizeF(base.pointSizeF() * 0.85);
    } else {
        font.setPixelSize(std::max(1, int(base.pixelSize() * 0.85)));
    }
    return font;
}

// A row: the entry's text in at most three lines as laid out at the row's width, over the
// caption line in the caption font and the secondary colour.
//
// The list measures each row at its width on every layout, and each search lays it out again
// (twice when its scroll bar comes or goes): the measures are kept, by width and text, for the
// font they were taken in, and shared by the History views of the run (main thread only).
class HistoryRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        // The row's own text: the style's copy has its line breaks replaced.
        const RowParts parts = splitRow(index.data(Qt::DisplayRole).toString());
        // With its text removed, the item makes the style paint only what lies behind the text,
        // such as the selection; the lines and the caption are then drawn over it.
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        // This width must match the one sizeHint wraps at, or the row's height would not fit its
        // lines.
        const QRect area = textArea(item.rect, style, widget);
        const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                                 : QPalette::Inactive;
        const bool selected = item.state & QStyle::State_Selected;
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
        // The view goes on painting with the same painter, so its font and pen are put back at the
        // end.
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const QFontMetrics metrics(item.font);
        int y = area.top();
        for (const QString& line : historyRowLines(parts.text, item.font, area.width())) {
            painter->drawText(QRect(area.left(), y, area.width(), metrics.height()), flags, line);
            y += metrics.lineSpacing();
        }
        const QFont caption = captionFont(item.font);
        const QFontMetrics captionMetrics(caption);
        painter->setFont(caption);
        painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
        painter->drawText(QRect(area.left(), y + kCaptionGap, area.width(), captionMetrics.height()), flags,
                          captionMetrics.elidedText(parts.caption, Qt::ElideRight, area.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        static Measures measures;
        // Kept sizes hold for one font only. Reaching the limit empties the whole store, which
        // bounds its memory without tracking which sizes are still in use.
        if (measures.font != option.font || measures.sizes.size() >= kMeasuresLimit) {
            measures = Measures{option.font, {}};
        }
        const QString row = index.data(Qt::DisplayRole).toString();
        // The key holds the row's full text, not its index, so a size survives a search that moves
        // the row, and a changed text is measured anew.
        const std::pair<int, QString> key(option.rect.width(), row);
        if (const auto known = measures.sizes.constFind(key); known != measures.sizes.cend()) {
            return *known;
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect area = textArea(option.rect, style, widget);
        const qsizetype lines = historyRowLines(splitRow(row).text, option.font, area.width()).size();
        // The sum follows the steps of paint. Three lines at a spacing of 16 and a caption 14 high
        // give 12 + 48 + 2 + 14 = 76.
        const int height = 2 * kRowPadding + int(lines) * QFontMetrics(option.font).lineSpacing() + kCaptionGap +
                           QFontMetrics(captionFont(option.font)).height();
        const QSize size(option.rect.width(), height);
        measures.sizes.insert(key, size);
        return size;
    }

private:
    // A full history at a few widths, before starting again.
    static constexpr qsizetype kMeasuresLimit = 4 * kHistoryEntryLimit;

    struct Measures {
        QFont font;
        QHash<std::pair<int, QString>, QSize> sizes;
    };

    static QRect textArea(const QRect& row, const QStyle* style, const QWidget* widget)
    {
        // The same margin that Qt's common style leaves beside the text of an item.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return row.adjusted(margin, kRowPadding, -margin, -kRowPadding);
    }
};

}  // namespace

HistorySectionView::HistorySectionView(DictationController& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);

    saveHistory_ = new QCheckBox(QStringLiteral("Save history"));
    column->addWidget(saveHistory_);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Search"));
    search_->setAccessibleName(QStringLiteral("Search"));
    search_->setClearButtonEnabled(true);
    toolbar->addWidget(search_);
    copy_ = new QPushButton(QStringLiteral("Copy"));
    pasteAgain_ = new QPushButton(QStringLiteral("Paste again"));
    delete_ = new QPushButton(QStringLiteral("Delete"));
    clearAll_ = new QPushButton(QStringLiteral("Clear all"));
    for (QPushButton* button : {copy_, pasteAgain_, delete_, clearAll_}) {
        toolbar->addWidget(button);
    }
    column->addLayout(toolbar);

    auto* retentionRow = new QHBoxLayout;
    auto* retentionLabelText = new QLabel(QStringLiteral("Keep for"));
    retention_ = new QComboBox;
    takeWheelOnlyWithFocus(*retention_);
    retention_->setAccessibleName(QStringLiteral("Keep for"));
    retention_->setMaximumWidth(kRetentionPickerWidth);
    // Each item carries its retention's value, which refresh looks up and chooseRetention reads
    // back, so neither depends on the order of the items.
    for (const auto value : HistoryRetention::allCases) {
        retention_->addItem(retentionLabel(value), int(value));
    }
    retentionRow->addWidget(retentionLabelText);
    retentionRow->addWidget(retention_);
    retentionRow->addStretch();
    column->addLayout(retentionRow);

    footnote_ = dimmedLabel(QString());
    column->addWidget(footnote_);
    notice_ = dimmedLabel(QString());
    notice_->setAccessibleName(QStringLiteral("History notice"));
    column->addWidget(notice_);

    list_ = new QListWidget;
    list_->setAccessibleName(QStringLiteral("Transcripts"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setWordWrap(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setUniformItemSizes(false);
    list_->setItemDelegate(new HistoryRowDelegate(list_));
    column->addWidget(list_, 1);
    empty_ = dimmedLabel(QString());
    empty_->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    column->addWidget(empty_, 1);

    connect(saveHistory_, &QCheckBox::toggled, this, [this](bool on) {
        // refresh also sets the check box and can raise this signal; the comparison lets only a
        // real change reach the controller.
        if (on != session_.historyEnabled()) {
            session_.setHistoryEnabled(on);
        }
    });
    connect(search_, &QLineEdit::textChanged, this, &HistorySectionView::refreshList);
    connect(copy_, &QPushButton::clicked, this, [this] { session_.copyHistoryEntry(session_.selectedHistoryID()); });
    connect(pasteAgain_, &QPushButton::clicked, this,
            [this] { session_.pasteHistoryEntryAgain(session_.selectedHistoryID()); });
    connect(delete_, &QPushButton::clicked, this, [this] { session_.deleteHistoryEntry(session_.selectedHistoryID()); });
    connect(clearAll_, &QPushButton::clicked, this, &HistorySectionView::confirmClearAll);
    // activated comes only from the user, unlike currentIndexChanged, so the index that refresh
    // sets does not start another choice.
    connect(retention_, &QComboBox::activated, this, &HistorySectionView::chooseRetention);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!updatingSelection_ && row >= 0) {
            session_.setSelectedHistoryID(rowID(row));
        }
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &HistorySectionView::showContextMenu);

    connect(&session_, &DictationController::historyChanged, this, [this] {
        // Kept rows are found by identifier alone, so a changed entry would go on showing its old
        // text if they were not dropped here.
        rowTexts_.clear();
        refreshList();
    });
    connect(&session_, &DictationController::selectedHistoryIDChanged, this, &HistorySectionView::refreshSelection);
    for (auto signal : {&DictationController::historyEnabledChanged, &DictationController::historyRetentionChanged,
                        &DictationController::historyNoticeChanged}) {
        connect(&session_, signal, this, &HistorySectionView::refresh);
    }
    refreshList();
    refresh();
}

void HistorySectionView::refresh()
{
    saveHistory_->setChecked(session_.historyEnabled());
    // The picker shows the flow's value once it has one, while the footnote below describes the
    // retention in force.
    const HistoryRetention shown = flow_.shownRetention(session_.historyRetention());
    retention_->setCurrentIndex(retention_->findData(int(shown)));
    footnote_->setText(retentionFootnote(session_.historyRetention()));
    setValueText(*notice_, session_.historyNotice().value_or(QString()));
    notice_->setVisible(session_.historyNotice().has_value());
}

void HistorySectionView::refreshList()
{
    const QList<HistoryEntry> visible = HistoryEntry::search(session_.history(), search_->text());
    // All rows in one insertion, with the entries' identifiers beside them rather than in each
    // row's data: a search lists up to a full history again on every key.
    QStringList texts;
    texts.reserve(visible.size());
    rowIDs_.clear();
    rowIDs_.reserve(visible.size());
    for (const HistoryEntry& entry : visible) {
        // A row's text is made when it is first listed; typing another letter finds it here again.
        auto known = rowTexts_.constFind(entry.id);
        if (known == rowTexts_.cend()) {
            known = rowTexts_.insert(entry.id, rowText(entry));
        }
        texts.append(*known);
        rowIDs_.append(entry.id);
    }
    // Clearing and filling the list can move its current row while rowIDs_ already describes the
    // new rows. The guard keeps that from changing the controller's selection.
    updatingSelection_ = true;
    list_->clear();
    list_->addItems(texts);
    updatingSelection_ = false;
    list_->setVisible(!visible.isEmpty());
    empty_->setVisible(visible.isEmpty());
    // A search without matches reads differently from a history with nothing in it. The whole
    // history, not the matches, also decides whether "Clear all" is enabled.
    empty_->setText(historyEmptyText(session_.history().isEmpty()));
    clearAll_->setEnabled(!session_.history().isEmpty());
    refreshSelection();
}

void HistorySectionView::refreshSelection()
{
    const std::optional<QUuid>& selected = session_.selectedHistoryID();
    updatingSelection_ = true;
    // Starts from no current row, so that a selected entry hidden by the search leaves no other
    // row marked.
    list_->setCurrentItem(nullptr);
    list_->clearSelection();
    if (selected) {
        if (const qsizetype row = rowIDs_.indexOf(*selected); row >= 0) {
            list_->setCurrentRow(int(row));
        }
    }
    updatingSelection_ = false;
    // These follow the controller's selection rather than the row on show, so they stay enabled
    // for a selected entry that the search hides.
    for (QPushButton* button : {copy_, pasteAgain_, delete_}) {
        button->setEnabled(selected.has_value());
    }
}

std::optional<QUuid> HistorySectionView::rowID(int row) const
{
    // A view reports row -1 where it has no item, which gives none here.
    if (row < 0 || row >= rowIDs_.size()) {
        return std::nullopt;
    }
    return rowIDs_[row];
}

void HistorySectionView::chooseRetention(int index)
{
    const HistoryRetention choice(HistoryRetention::Value(retention_->itemData(index).toInt()));
    // The count is taken before anything changes and decides between applying and asking: at 0 the
    // flow hands the choice back, from 1 it keeps the choice and returns none.
    const int count = session_.countEntriesRemovedByRetention(choice, session_.wallNow());
    const std::optional<HistoryRetention> apply = flow_.choose(choice, count, session_.historyRetention());
    if (apply) {
        session_.setHistoryRetention(*apply);
    } else {
        confirmRetention();
    }
    // The dialog is opened but not waited for, so this also runs while it is on screen and sets
    // the picker back to the retention in force.
    refresh();
}

void HistorySectionView::confirmRetention()
{
    // A copy for the handler below, so that the answer applies to the change this dialog named,
    // whatever the flow holds by then.
    const std::optional<HistoryRetention> pendingWhenShown = flow_.pendingRetention;
    auto* box = new QMessageBox(QMessageBox::Warning, retentionDialogTitle(flow_.pendingDeletionCount),
                                retentionDialogTitle(flow_.pendingDeletionCount), QMessageBox::NoButton, this);
    box->setInformativeText(retentionDialogMessage(pendingWhenShown, flow_.pendingDeletionCount));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    // Escape and the window's close button count as "Cancel", the one button with the reject role,
    // and take the second branch. confirmation_ is cleared because the box deletes itself after
    // closing.
    connect(box, &QMessageBox::finished, this, [this, box, remove, pendingWhenShown] {
        confirmation_ = nullptr;
        if (box->clickedButton() == remove) {
            if (const std::optional<HistoryRetention> apply = flow_.confirm(pendingWhenShown)) {
                session_.setHistoryRetention(*apply);
            }
        } else {
            flow_.cancel(session_.historyRetention());
        }
        refresh();
    });
    // Returns at once with the box modal to its window; the answer arrives in the handler above.
    box->open();
}

// Asks in the same way as confirmRetention but without the flow, since no picker has to spring
// back when the user cancels.
void HistorySectionView::confirmClearAll()
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear all history?"),
                                QStringLiteral("Clear all history?"), QMessageBox::NoButton, this);
    box->setInformativeText(QStringLiteral("This removes every saved transcript from this computer."));
    QPushButton* clear = box->addButton(QStringLiteral("Clear All"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, clear] {
        confirmation_ = nullptr;
        // Closing the box in another way than by this button leaves the history as it is.
        if (box->clickedButton() == clear) {
            session_.clearHistory();
        }
    });
    box->open();
}

void HistorySectionView::showContextMenu(const QPoint& position)
{
    // Empty space below the rows belongs to no entry and opens no menu.
    const std::optional<QUuid> id = rowID(list_->indexAt(position).row());
    if (!id) {
        return;
    }
    QMenu menu(this);
    // The actions hold the identifier of the entry under the pointer, so they still mean that
    // entry if the list is rebuilt or the selection moves while the menu is open.
    menu.addAction(QStringLiteral("Copy"), this, [this, id] { session_.copyHistoryEntry(id); });
    menu.addAction(QStringLiteral("Paste again"), this, [this, id] { session_.pasteHistoryEntryAgain(id); });
    menu.addAction(QStringLiteral("Delete"), this, [this, id] { session_.deleteHistoryEntry(id); });
    // exec runs until the menu closes, which lets the menu live on the stack. The position is
    // relative to the viewport, not to the list with its frame.
    menu.exec(list_->viewport()->mapToGlobal(position));
}
