/*
 * Builds a splitter with the section list on the left and one section's page on the right, and
 * keeps both in step with the controller. Choosing a row only writes the section to the
 * controller; the controller's mainSectionChanged signal then leads to followSection(), which
 * moves the row and swaps the page. Row numbers are the sections' enum values, so the order of
 * mainWindowSections() must match the enum.
 */
#include "windows/MainWindowRoot.h"

#include "dictation/controller/DictationController.h"
#include "windows/MainWindowSections.h"
#include "windows/SectionViews.h"
#include "windows/SymbolIcons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>

MainWindowRoot::MainWindowRoot(DictationController& session, UpdateController& updates, SectionServices services,
                               QWidget* parent)
    : QWidget(parent), session_(session), updates_(updates), services_(services)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal);
    split->setChildrenCollapsible(false);
    layout->addWidget(split);

    sidebar_ = new QListWidget;
    sidebar_->setAccessibleName(QStringLiteral("Sections"));
    sidebar_->setMinimumWidth(kSidebarMinimumWidth);
    sidebar_->setMaximumWidth(kSidebarMaximumWidth);
    sidebar_->setIconSize(QSize(18, 18));
    sidebar_->setFrameShape(QFrame::NoFrame);
    for (const MainWindowSectionInfo& info : mainWindowSections()) {
        auto* row = new QListWidgetItem(symbolIcon(info.symbol), info.label, sidebar_);
        row->setData(Qt::UserRole, static_cast<int>(info.section));
    }
    split->addWidget(sidebar_);

    auto* detailHolder = new QWidget;
    detailArea_ = new QVBoxLayout(detailHolder);
    detailArea_->setContentsMargins(0, 0, 0, 0);
    split->addWidget(detailHolder);
    split->setStretchFactor(1, 1);
    // 196 for the sidebar and 724 for the page, out of 920; the splitter fits the two to its real
    // width.
    split->setSizes({kSidebarIdealWidth, 920 - kSidebarIdealWidth});

    // The page and its row are set before the signals are connected, so the first selection is not
    // written back to the controller.
    showSection(session_.mainSection());
    sidebar_->setCurrentRow(static_cast<int>(shown_));
    connect(sidebar_, &QListWidget::itemSelectionChanged, this, &MainWindowRoot::selectionChanged);
    connect(&session_, &DictationController::mainSectionChanged, this, &MainWindowRoot::followSection);
}

bool MainWindowRoot::focusNextPrevChild(bool next)
{
    if (!QWidget::focusNextPrevChild(next)) {
        return false;
    }
    // A page's scroll area brings a control into sight only when the focus moves between its own
    // controls; coming in from the sidebar, Shift+Tab goes round to the page's last control.
    QWidget* focused = QApplication::focusWidget();
    if (focused && detail_ && detail_->isAncestorOf(focused)) {
        // Walks from the control up to the page itself, innermost scroll area first, so nested
        // areas each bring it into sight.
        for (QWidget* up = focused->parentWidget(); up && up != detail_->parentWidget(); up = up->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(up)) {
                area->ensureWidgetVisible(focused);
            }
        }
    }
    return true;
}

void MainWindowRoot::selectionChanged()
{
    const QList<QListWidgetItem*> selected = sidebar_->selectedItems();
    if (selected.isEmpty()) {
        // A click on empty sidebar space selects nothing; the section stays, and so does its row.
        const QSignalBlocker quiet(sidebar_);
        // The blocked signals keep this from calling selectionChanged() again.
        sidebar_->setCurrentRow(static_cast<int>(shown_));
        return;
    }
    session_.setMainSection(static_cast<MainWindowSection>(selected.first()->data(Qt::UserRole).toInt()));
}

void MainWindowRoot::followSection()
{
    const MainWindowSection section = session_.mainSection();
    // The current row can be right while nothing is selected, so both are checked.
    if (sidebar_->currentRow() != static_cast<int>(section) || sidebar_->selectedItems().isEmpty()) {
        const QSignalBlocker quiet(sidebar_);
        sidebar_->setCurrentRow(static_cast<int>(section));
    }
    // A page already on show is kept, since a new one would lose its view state.
    if (section != shown_ || !detail_) {
        showSection(section);
    }
}

void MainWindowRoot::showSection(MainWindowSection section)
{
    if (detail_) {
        // Later: the change may come from a control of the view that goes.
        detailArea_->removeWidget(detail_);
        // Until the event loop deletes it, the old page would still be seen beside the new one.
        detail_->hide();
        detail_->deleteLater();
    }
    shown_ = section;
    // The context is a temporary that ends with this line, so a view must take from it what it
    // keeps.
    detail_ = makeSectionView(section, SectionViewContext{session_, updates_, services_});
    detailArea_->addWidget(detail_, 1);
}
