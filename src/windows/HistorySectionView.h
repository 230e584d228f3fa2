#pragma once

#include "windows/HistorySectionModel.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class DictationController;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The History section: the saved transcripts with search, copy, paste again, delete and clear
// all, the save switch and the retention with its counted confirmation.
class HistorySectionView final : public QWidget {
    Q_OBJECT
public:
    explicit HistorySectionView(DictationController& session, QWidget* parent = nullptr);

    // The open confirmation, for tests; null while none is open.
    QWidget* confirmation() const { return confirmation_; }

private:
    void refresh();
    void refreshList();
    void refreshSelection();
    void chooseRetention(int index);
    void confirmClearAll();
    void confirmRetention();
    void showContextMenu(const QPoint& position);
    // The entry a row of the list shows.
    std::optional<QUuid> rowID(int row) const;

    DictationController& session_;
    HistoryRetentionFlow flow_;
    QCheckBox* saveHistory_ = nullptr;
    QLineEdit* search_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* pasteAgain_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QComboBox* retention_ = nullptr;
    QLabel* footnote_ = nullptr;
    QLabel* notice_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* confirmation_ = nullptr;
    // Each entry's row, made once for the history on show: a search lists the same rows again.
    QHash<QUuid, QString> rowTexts_;
    QList<QUuid> rowIDs_;
    bool updatingSelection_ = false;
};
