// The setup window's and the device choices' actions: the microphone, finishing setup, the
// microphone permission and the sounds switch.

#include "core/SettingsKeys.h"
#include "dictation/controller/DictationController.h"

#include "dictation/controller/WindowControllers.h"
#include "platform/UserDefaults.h"

// Carries out the choices made during setup and for the devices, writing them to the user defaults
// and publishing the matching members. The microphone request is a coroutine guarded by a flag, as
// it can wait on the system's prompt for as long as the user leaves it open.
void DictationController::selectInputDevice(const QString& uid)
{
    const QString key = settings::inputDeviceUID.name;
    // An empty uid removes the stored key instead of saving an empty text.
    if (uid.isEmpty()) {
        services_.defaults.remove(key);
    } else {
        services_.defaults.setString(key, uid);
    }
    publish(savedInputUID_, uid, &DictationController::savedInputUIDChanged);
}

void DictationController::finishSetup()
{
    services_.defaults.setBool(settings::setupComplete.name, true);
    publish(setupComplete_, true, &DictationController::setupCompleteChanged);
    services_.defaults.setBool(settings::mainWindowIntroduced.name, true);
    // Set before the main window is shown, so that it opens on the home section.
    publish(mainSection_, MainWindowSection::home, &DictationController::mainSectionChanged);
    services_.mainWindow.show(*this);
    services_.setupWindow.close();
}

QCoro::Task<void> DictationController::requestMicrophoneAccess()
{
    // One request at a time: a second call while the prompt is open returns at once and leaves the
    // flag to the first.
    if (microphoneRequestInFlight_) {
        co_return;
    }
    const QPointer<DictationController> self(this);
    publish(microphoneRequestInFlight_, true, &DictationController::microphoneRequestInFlightChanged);
    auto asking = microphoneAccessGranted();
    (void)co_await asking;
    if (!self) {
        co_return;
    }
    // The answer itself is dropped above; the permissions are read afresh instead, before the flag
    // falls and lets another request in.
    refreshPermissions();
    publish(microphoneRequestInFlight_, false, &DictationController::microphoneRequestInFlightChanged);
}

void DictationController::reloadCueChoices(bool enabled)
{
    // The switch is written first, because the choices read below come from the same defaults.
    setCueSoundsEnabled(enabled, services_.defaults);
    // Published without the change handlers, then written back in their stored form.
    publish(cueStart_, storedCueChoice(settings::cueStart.name, services_.defaults),
            &DictationController::cueStartChanged);
    saveCueChoice(cueStart_, settings::cueStart.name);
    publish(cueFinish_, storedCueChoice(settings::cueFinish.name, services_.defaults),
            &DictationController::cueFinishChanged);
    saveCueChoice(cueFinish_, settings::cueFinish.name);
}
