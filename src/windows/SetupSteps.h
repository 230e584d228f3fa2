#pragma once

#include "core/ModelLoadPhase.h"
#include "dictation/controller/KibStatus.h"
#include "platform/MicrophoneAuthorization.h"

#include <QString>

#include <optional>

class HotkeyChord;

// What the setup window's steps show for the dictation controller's state: the texts and
// which accessory each step has. No widgets here.

enum class MicrophoneAccessory { openSettings, granted, allowMicrophone };
QString microphoneDetail(platform::MicrophoneAuthorizationStatus status);
MicrophoneAccessory microphoneAccessory(platform::MicrophoneAuthorizationStatus status);

// The speech model as the setup window reads it.
struct SpeechModelState {
    bool modelReady = false;
    QString modelName;
    KibStatus status;
    std::optional<ModelLoadPhase> phase;
    std::optional<double> downloadFraction;
};

enum class SpeechModelAccessory { ready, tryAgain, downloadProgress, spinner };
QString speechModelDetail(const SpeechModelState& state);
SpeechModelAccessory speechModelAccessory(const SpeechModelState& state);
// "Try Again" waits while a take is in progress.
bool tryAgainEnabled(const KibStatus& status);
// The download's share in whole per cent, halves away from zero.
int downloadPercent(double fraction);

// The toggle chord as a keycap ("Alt+Space") and the shortcut step's sentence.
QString keycapText(const HotkeyChord& chord);
QString shortcutDetail(const HotkeyChord& chord);

// The window's content height for the height its laid-out content asks for; a layout that
// is not ready yet (under 320) is taken as 720.
int setupContentHeight(int fittingHeight);
inline constexpr int kSetupWindowWidth = 460;
