#pragma once

#include "hud/CueChoice.h"

#include <QWidget>

class CueSounds;
class DictationController;
class QCheckBox;
class QComboBox;
class QPushButton;

namespace platform {
class UserDefaults;
}

// The Sound section: the microphone, the start and stop sounds and their previews.
class SoundSectionView final : public QWidget {
    Q_OBJECT
public:
    SoundSectionView(DictationController& session, CueSounds& cues, platform::UserDefaults& defaults,
                     QWidget* parent = nullptr);

private:
    void refresh();
    void fillMicrophones();
    void fillCuePicker(QComboBox& picker, const CueChoice& current);
    void selectMicrophone(int index);

    DictationController& session_;
    CueSounds& cues_;
    platform::UserDefaults& defaults_;
    QComboBox* microphone_ = nullptr;
    QCheckBox* soundsSwitch_ = nullptr;
    QComboBox* start_ = nullptr;
    QComboBox* stop_ = nullptr;
    QPushButton* previewStart_ = nullptr;
    QPushButton* previewStop_ = nullptr;
    // Set while the pickers are filled, so that filling them chooses nothing.
    bool filling_ = false;
};
