/*
 * Turns the microphone status, the speech model's state and the toggle chord into the sentences,
 * accessory choices and height that the setup window shows. The functions keep no state and answer
 * from their arguments alone. For the model, the sentence and the accessory are chosen separately,
 * yet both test readiness first and an error second, so a change to that order belongs in both.
 */
#include "windows/SetupSteps.h"

#include "input/HotkeyChord.h"

#include <algorithm>
#include <cmath>

namespace {

// An empty phase compares unequal to downloading, so both optionals must be set. Callers may
// dereference downloadFraction once this has returned true.
bool isDownloading(const SpeechModelState& state)
{
    return state.downloadFraction && state.phase == ModelLoadPhase::downloading;
}

}  // namespace

QString microphoneDetail(platform::MicrophoneAuthorizationStatus status)
{
    using Status = platform::MicrophoneAuthorizationStatus;
    if (status == Status::restricted || status == Status::denied) {
        return QStringLiteral(
            "Microphone access is off. Linux asks no permission: in the sound settings, check that a microphone is "
            "there and not muted.");
    }
    return QStringLiteral("Sorbelin records only while you dictate. Audio never leaves this computer.");
}

MicrophoneAccessory microphoneAccessory(platform::MicrophoneAuthorizationStatus status)
{
    switch (status) {
    case platform::MicrophoneAuthorizationStatus::authorized:
        return MicrophoneAccessory::granted;
    case platform::MicrophoneAuthorizationStatus::notDetermined:
        return MicrophoneAccessory::allowMicrophone;
    case platform::MicrophoneAuthorizationStatus::restricted:
    case platform::MicrophoneAuthorizationStatus::denied:
        break;
    }
    return MicrophoneAccessory::openSettings;
}

int downloadPercent(double fraction)
{
    // 0.125 becomes 12.5 and then 13. The fraction is not clamped, so 1.2 would give 120.
    return static_cast<int>(std::round(fraction * 100.0));
}

QString speechModelDetail(const SpeechModelState& state)
{
    if (state.modelReady) {
        return state.modelName + QStringLiteral(" is on this computer.");
    }
    if (state.status.is(KibStatus::Kind::error)) {
        return state.status.text();
    }
    if (state.status.is(KibStatus::Kind::loading)) {
        if (isDownloading(state)) {
            return state.status.text() + u' ' + QString::number(downloadPercent(*state.downloadFraction)) + u'%';
        }
        return state.status.text();
    }
    return QStringLiteral("Preparing ") + state.modelName + QStringLiteral("…");
}

SpeechModelAccessory speechModelAccessory(const SpeechModelState& state)
{
    if (state.modelReady) {
        return SpeechModelAccessory::ready;
    }
    if (state.status.is(KibStatus::Kind::error)) {
        return SpeechModelAccessory::tryAgain;
    }
    // Unlike the sentence, the progress accessory does not depend on a loading status: a download
    // fraction in the downloading phase is enough.
    if (isDownloading(state)) {
        return SpeechModelAccessory::downloadProgress;
    }
    return SpeechModelAccessory::spinner;
}

bool tryAgainEnabled(const KibStatus& status)
{
    return !status.is(KibStatus::Kind::listening) && !status.is(KibStatus::Kind::transcribing);
}

QString keycapText(const HotkeyChord& chord)
{
    return HotkeyChord::modifierGlyphs(chord.modifiers) + HotkeyChord::keyName(chord.keyCode);
}

QString shortcutDetail(const HotkeyChord& chord)
{
    return QStringLiteral("Press ") + keycapText(chord) + QStringLiteral(" once to start listening, and again to paste.");
}

int setupContentHeight(int fittingHeight)
{
    // A height of 300 is taken as 720, 500 is raised to 640, and 900 is cut to 780.
    const int wanted = fittingHeight >= 320 ? fittingHeight : 720;
    return std::min(std::max(wanted, 640), 780);
}
