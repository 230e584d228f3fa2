#pragma once

#include <QWidget>

class DictationController;
class QLabel;
class QProgressBar;
class QPushButton;
class TextInserter;

// A small confirmation: a green check mark and a word ("Granted", "Ready").
class GrantedMark final : public QWidget {
    Q_OBJECT
public:
    explicit GrantedMark(const QString& title, QWidget* parent = nullptr);
};

// One row of the steps card: the step's symbol, its title, its detail and its accessory.
class SetupStep final : public QWidget {
    Q_OBJECT
public:
    SetupStep(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    void setDetail(const QString& detail);
    // The accessory area, for the step's own controls.
    QWidget* accessoryArea() const { return accessory_; }
    QLabel* detailLabel() const { return detail_; }

private:
    QLabel* detail_ = nullptr;
    QWidget* accessory_ = nullptr;
};

// The setup window's content: the header, the four steps and the finish button, following the
// dictation controller's state as it changes.
class SetupRootView final : public QWidget {
    Q_OBJECT
public:
    SetupRootView(DictationController& session, TextInserter& inserter, QWidget* parent = nullptr);

    SetupStep* microphoneStep() const { return microphone_; }
    SetupStep* accessibilityStep() const { return accessibility_; }
    SetupStep* modelStep() const { return model_; }
    SetupStep* shortcutStep() const { return shortcut_; }
    QPushButton* finishButton() const { return finish_; }

private:
    void buildMicrophoneAccessory();
    void buildAccessibilityAccessory();
    void buildModelAccessory();
    void refresh();

    DictationController& session_;
    TextInserter& inserter_;
    SetupStep* microphone_ = nullptr;
    SetupStep* accessibility_ = nullptr;
    SetupStep* model_ = nullptr;
    SetupStep* shortcut_ = nullptr;
    QPushButton* openMicrophoneSettings_ = nullptr;
    QPushButton* allowMicrophone_ = nullptr;
    GrantedMark* microphoneGranted_ = nullptr;
    QPushButton* openAccessibilitySettings_ = nullptr;
    GrantedMark* accessibilityGranted_ = nullptr;
    GrantedMark* modelReady_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QWidget* download_ = nullptr;
    QProgressBar* downloadBar_ = nullptr;
    QLabel* downloadPercent_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* keycap_ = nullptr;
    QPushButton* finish_ = nullptr;
};
