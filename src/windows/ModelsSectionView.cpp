/*
 * Shows the models as rows under a reload button, with a group below for the controller's notice.
 * No row is updated in place: the controller's signals lead to refresh(), which takes a snapshot,
 * throws the rows away and builds them again from modelRow(). The buttons call the controller, and
 * what changes comes back through the same signals. Showing the page also asks the controller to
 * refresh its library.
 */
#include "windows/ModelsSectionView.h"

#include "dictation/controller/DictationController.h"
#include "windows/ModelsSectionModel.h"
#include "windows/SectionForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

// QProgressBar counts in integers; 1000 steps let the bar move by a tenth of a per cent.
constexpr int kProgressSteps = 1000;

QPushButton* rowButton(const ModelRowButton& spec, const QString& title, QLayout& into)
{
    auto* button = new QPushButton(spec.title);
    // Rows repeat the same button titles, so the model's title is added to tell them apart in a
    // screen reader.
    button->setAccessibleName(spec.title + QLatin1Char(' ') + title);
    button->setEnabled(spec.enabled);
    into.addWidget(button);
    return button;
}

}  // namespace

ModelsSectionView::ModelsSectionView(DictationController& session, QWidget* parent)
    : QWidget(parent), session_(session)
{
    QVBoxLayout* column = makeSectionColumn(*this, 8, 10);
    QVBoxLayout* first = addFormGroup(*column, QString());
    reload_ = new QPushButton(QStringLiteral("Reload current model"));
    first->addWidget(reload_);
    // The load is queued on the controller, so it starts after the click has been handled, and
    // still runs if this view is gone by then.
    connect(reload_, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            &session_, [&session = session_] { (void)session.loadSelectedModel(); }, Qt::QueuedConnection);
    });

    QVBoxLayout* library = addFormGroup(
        *column, QStringLiteral("On this computer"),
        QStringLiteral("These are the speech models that transcribe on this computer. Nothing is sent to a cloud "
                       "model. Delete is unavailable for the default, so the next dictation does not have to "
                       "download it again."));
    rowsHolder_ = new QWidget;
    rows_ = new QVBoxLayout(rowsHolder_);
    rows_->setContentsMargins(0, 0, 0, 0);
    library->addWidget(rowsHolder_);

    notice_ = warningLabel(QString());
    notice_->setAccessibleName(QStringLiteral("Models notice"));
    noticeGroup_ = new QGroupBox;
    (new QVBoxLayout(noticeGroup_))->addWidget(notice_);
    column->addWidget(noticeGroup_);

    // The loop needs the signals to have one type; a signal with other parameters has to be
    // connected on its own.
    for (auto signal : {&DictationController::statusChanged, &DictationController::modelNameChanged,
                        &DictationController::modelPhaseChanged, &DictationController::modelDownloadFractionChanged,
                        &DictationController::modelLibraryChanged, &DictationController::libraryDownloadNameChanged,
                        &DictationController::libraryDownloadFractionChanged,
                        &DictationController::modelSwitchNameChanged, &DictationController::modelLibraryNoticeChanged}) {
        connect(&session_, signal, this, &ModelsSectionView::refresh);
    }
    // No signal has come yet, so the first rows are built here.
    refresh();
}

void ModelsSectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    session_.refreshModelLibrary();
}

void ModelsSectionView::refresh()
{
    // One snapshot serves the whole pass, so the rows agree on which model is busy.
    const ModelLibraryState state = ModelLibraryState::of(session_);
    reload_->setEnabled(state.reloadEnabled());
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Its button may be the one whose click led here.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over, and deleting it leaves the widget to deleteLater().
        delete item;
    }
    for (const ModelCatalog::Item& item : session_.modelLibrary()) {
        const ModelRow row = modelRow(state, item);
        auto* rowWidget = new QWidget;
        rowWidget->setAccessibleName(item.title);
        auto* stack = new QVBoxLayout(rowWidget);
        stack->setSpacing(6);
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new QLabel(item.title));
        texts->addWidget(dimmedLabel(item.name));
        QLabel* detail = dimmedLabel(row.detail);
        detail->setAccessibleName(item.title + QStringLiteral(" detail"));
        setValueText(*detail, row.detail);
        texts->addWidget(detail);
        line->addLayout(texts);
        line->addStretch();
        if (row.showsDefaultBadge) {
            line->addWidget(dimmedLabel(QStringLiteral("Default")));
        } else {
            // The name is copied into the click handler because item is only a reference inside
            // this loop. The button's present flag needs no check: it is the opposite of the
            // badge.
            const QString name = item.name;
            connect(rowButton(row.setAsDefault, item.title, *line), &QPushButton::clicked, this,
                    [this, name] { session_.selectModel(name); });
        }
        // Delete needs a model on disk and Download needs one that is not, so a row never has
        // both.
        if (row.remove.present) {
            const QString name = item.name;
            connect(rowButton(row.remove, item.title, *line), &QPushButton::clicked, this,
                    [this, name] { session_.deleteModel(name); });
        }
        if (row.download.present) {
            const QString name = item.name;
            connect(rowButton(row.download, item.title, *line), &QPushButton::clicked, this,
                    [this, name] { session_.downloadModel(name); });
        }
        // The widgets in line have no parent until now; this gives them rowWidget, so they are
        // deleted with the row.
        stack->addLayout(line);
        if (row.showsProgress) {
            auto* bar = new QProgressBar;
            bar->setRange(0, kProgressSteps);
            // 0.25 becomes step 250; what is left below one step is cut off.
            bar->setValue(int(row.progress * kProgressSteps));
            bar->setTextVisible(false);
            stack->addWidget(bar);
        }
        rows_->addWidget(rowWidget);
    }
    setValueText(*notice_, session_.modelLibraryNotice().value_or(QString()));
    noticeGroup_->setVisible(session_.modelLibraryNotice().has_value());
}
