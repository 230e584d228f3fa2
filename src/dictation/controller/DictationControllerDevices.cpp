// A lost or changed input device, and the refresh of permissions and devices.

#include "dictation/controller/DictationController.h"

#include "dictation/controller/DictationControllerLog.h"
#include "hud/ListeningHUD.h"
#include "hud/Notices.h"
#include "input/TextInserter.h"
#include "speech/InputDeviceSnapshot.h"
#include "speech/MicrophoneCapture.h"

// Copies what the services report about permissions and input devices into the controller's
// published fields. Both device events and a permission refresh end in refreshInputDevices, which
// re-reads the snapshot and the saved input together. A lost input refreshes first and only then
// awaits stopAndTranscribe, so the snapshot is already current while the take is being ended.
QCoro::Task<void> DictationController::handleInputLost()
{
    refreshInputDevices();
    co_await stopAndTranscribe();
}

void DictationController::handleInputDevicesChanged()
{
    refreshInputDevices();
}

void DictationController::refreshPermissions()
{
    const platform::MicrophoneAuthorizationStatus microphone = services_.microphone.status();
    publish(microphoneStatus_, microphone, &DictationController::microphoneStatusChanged);
    // Derived from the same reading as the status above, so the two published values cannot
    // disagree.
    publish(microphoneAuthorized_, microphone == platform::MicrophoneAuthorizationStatus::authorized,
            &DictationController::microphoneAuthorizedChanged);
    publish(accessibilityTrusted_, services_.inserter.isAccessibilityTrusted(),
            &DictationController::accessibilityTrustedChanged);
    refreshInputDevices();
}

void DictationController::refreshInputDevices()
{
    publish(inputSnapshot_, services_.currentInputDevices(), &DictationController::inputSnapshotChanged);
    publish(savedInputUID_, InputDevice::savedUID(services_.defaults), &DictationController::savedInputUIDChanged);
}
