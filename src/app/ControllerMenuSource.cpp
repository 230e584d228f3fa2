/*
 * Turns the dictation controller's state into a snapshot for the status menu, and menu choices
 * into calls on the controller and the services beside it. Nothing is cached here: the constructor
 * forwards the controller's signals as one changed signal, and menuState reads the fields afresh
 * when called. perform posts the main window, the setup window and the file dialog through the
 * clock, and runs the other actions before it returns.
 */
#include "app/ControllerMenuSource.h"

#include "core/SettingsKeys.h"

#include "app/AppVersion.h"
#include "dictation/controller/DictationController.h"
#include "dictation/controller/WeakTask.h"
#include "dictation/updates/UpdateController.h"
#include "input/TextInserter.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

ControllerMenuSource::ControllerMenuSource(Services services, QObject* parent)
    : StatusMenuSource(parent), services_(std::move(services))
{
    DictationController* controller = &services_.controller;
    // The braced list compiles only while these signals share one pointer type; a signal with
    // other parameters needs a connect of its own.
    for (auto changed : {&DictationController::statusChanged, &DictationController::microphoneAuthorizedChanged,
                         &DictationController::accessibilityTrustedChanged,
                         &DictationController::hotkeyRegisteredChanged, &DictationController::hotkeyChanged,
                         &DictationController::canRetryLastTakeChanged, &DictationController::inputSnapshotChanged,
                         &DictationController::savedInputUIDChanged, &DictationController::modelReadyChanged}) {
        connect(controller, changed, this, &StatusMenuSource::changed);
    }
}

StatusMenuState ControllerMenuSource::menuState() const
{
    const DictationController& c = services_.controller;
    StatusMenuState state;
    state.status = c.status();
    state.microphoneAuthorized = c.microphoneAuthorized();
    state.accessibilityTrusted = c.accessibilityTrusted();
    state.hotkeyRegistered = c.hotkeyRegistered();
    state.hotkey = c.hotkey();
    state.canRetryLastTake = c.canRetryLastTake();
    state.canRetryNow = c.canRetryNow();
    const InputDeviceSnapshot& snapshot = c.inputSnapshot();
    // An empty result stands for the system default: that entry is ticked and no device is. With
    // devices a and b and a resolved value of b, only b is ticked.
    const std::optional<QString> resolved = snapshot.resolvedSavedUID(c.savedInputUID());
    state.microphoneTitle = snapshot.menuLabel(c.savedInputUID());
    state.systemDefaultLabel = snapshot.systemDefaultLabel();
    state.systemDefaultChecked = !resolved;
    for (const InputDevice& device : snapshot.devices) {
        // The test of resolved comes first because an empty optional must not be dereferenced.
        state.microphones.append({device.uid, device.name, resolved && *resolved == device.uid});
    }
    state.version = appVersionString();
    return state;
}

// The section must be the number of a MainWindowSection, since the cast back is unchecked. It is
// set at once, ahead of the posted call, so the window finds it already chosen when it shows.
void ControllerMenuSource::openMainWindowOn(int section)
{
    services_.controller.setMainSection(static_cast<MainWindowSection>(section));
    // Goes null if the controller is destroyed before the posted task runs, where a plain pointer
    // would dangle.
    QPointer<DictationController> controller(&services_.controller);
    postWeakTask(controller, services_.clock, &DictationController::showMainWindow);
}

// The microphone UID is read only for selectMicrophone; other actions ignore it.
void ControllerMenuSource::perform(StatusMenuAction action, const QString& microphoneUID)
{
    DictationController& c = services_.controller;
    QPointer<DictationController> controller(&c);
    switch (action) {
    case StatusMenuAction::none:
        return;
    case StatusMenuAction::openMicrophoneSettings:
        return services_.inserter.openMicrophoneSettings();
    case StatusMenuAction::openAccessibilitySettings:
        return services_.inserter.openAccessibilitySettings();
    case StatusMenuAction::toggleRecording:
        return c.handleTogglePress();
    case StatusMenuAction::retryLastTake:
        return c.retryLastTake();
    case StatusMenuAction::transcribeFile:
        // After the menu has closed: the file dialog runs a loop of its own.
        return postWeakTask(controller, services_.clock, &DictationController::transcribeFile);
    case StatusMenuAction::openHome:
        return openMainWindowOn(static_cast<int>(MainWindowSection::home));
    case StatusMenuAction::openHistory:
        return openMainWindowOn(static_cast<int>(MainWindowSection::history));
    case StatusMenuAction::openSettings:
        return openMainWindowOn(static_cast<int>(MainWindowSection::general));
    case StatusMenuAction::openSetup:
        return postWeakTask(controller, services_.clock, &DictationController::showSetupWindow);
    case StatusMenuAction::useSystemDefaultMicrophone:
        // The stored choice is removed first, so whatever reacts to the controller's change no
        // longer finds the old device in the defaults.
        services_.defaults.remove(settings::inputDeviceUID.name);
        return c.setSavedInputUID(std::nullopt);
    case StatusMenuAction::selectMicrophone:
        return c.selectInputDevice(microphoneUID);
    case StatusMenuAction::checkForUpdates:
        return services_.updates.checkForUpdates();
    case StatusMenuAction::quit:
        // Calling an empty std::function throws, so without a quit callback the action does
        // nothing.
        if (services_.quit) {
            services_.quit();
        }
        return;
    }
}

// Permission changes this turns up reach the menu through the signals connected in the
// constructor.
void ControllerMenuSource::menuWillAppear()
{
    services_.controller.refreshPermissions();
}
