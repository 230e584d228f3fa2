#pragma once

#include <QWidget>

#include <functional>

class DictationController;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

// The General section: the shortcuts at a glance, the recording window's style, the listening
// options, the acknowledgements, the typing speed, launch at login and updates.
class GeneralSectionView final : public QWidget {
    Q_OBJECT
public:
    // The groups that other parts of the application provide: the login item's row and the
    // update rows, each added into the layout of its group.
    struct Groups {
        std::function<void()> showAcknowledgements = [] {};
        std::function<void(QVBoxLayout&)> login;
        std::function<void(QVBoxLayout&)> updates;
    };

    GeneralSectionView(DictationController& session, Groups groups, QWidget* parent = nullptr);

private:
    void refresh();

    DictationController& session_;
    QLabel* toggle_ = nullptr;
    QLabel* hold_ = nullptr;
    QLabel* cancel_ = nullptr;
    QButtonGroup* style_ = nullptr;
    QCheckBox* pauseMedia_ = nullptr;
    QLabel* mediaNotice_ = nullptr;
    QCheckBox* silenceStop_ = nullptr;
    QSpinBox* typingSpeed_ = nullptr;
    QLabel* typingSpeedText_ = nullptr;
};
