#pragma once

#include <QWidget>

class DictationController;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The Models section: the offered models with what is on disk, the default, downloads,
// deletes, switches and their progress, and the last failure.
class ModelsSectionView final : public QWidget {
    Q_OBJECT
public:
    explicit ModelsSectionView(DictationController& session, QWidget* parent = nullptr);

protected:
    // Each time the section shows, the disk is looked at again.
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    DictationController& session_;
    QPushButton* reload_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QWidget* noticeGroup_ = nullptr;
    QLabel* notice_ = nullptr;
};
