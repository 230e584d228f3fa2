#pragma once

#include <QWidget>

class DictationController;
class QLabel;
class QPushButton;

// The Shortcuts section: the three chords, "Change…" in the recorder, Reset and Turn Off, the
// chords that did not register and the message of a failed reset.
class ShortcutsSectionView final : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsSectionView(DictationController& session, QWidget* parent = nullptr);

private:
    void refresh();

    DictationController& session_;
    QLabel* toggleValue_ = nullptr;
    QLabel* toggleFailure_ = nullptr;
    QLabel* holdValue_ = nullptr;
    QLabel* holdFailure_ = nullptr;
    QLabel* cancelValue_ = nullptr;
    QPushButton* turnOff_ = nullptr;
    QWidget* buttonGroups_[3] = {};
    QWidget* noticeGroup_ = nullptr;
    QLabel* notice_ = nullptr;
};
