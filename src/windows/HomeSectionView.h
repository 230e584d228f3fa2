#pragma once

#include <QWidget>

class DictationController;
class QComboBox;
class QLabel;

// The Home section: time saved, the figures of a range of the history, and the cards that
// lead to the other sections.
class HomeSectionView final : public QWidget {
    Q_OBJECT
public:
    explicit HomeSectionView(DictationController& session, QWidget* parent = nullptr);

private:
    void refresh();

    DictationController& session_;
    QLabel* lifetime_ = nullptr;
    QLabel* estimate_ = nullptr;
    QLabel* today_ = nullptr;
    QLabel* week_ = nullptr;
    QComboBox* range_ = nullptr;
    QLabel* speed_ = nullptr;
    QLabel* words_ = nullptr;
    QLabel* apps_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* keycap_ = nullptr;
};
