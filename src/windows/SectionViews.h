#pragma once

#include "dictation/controller/MainWindowSection.h"

class AcknowledgementsWindow;
class CueSounds;
class DictationController;
class QWidget;
class UpdateController;

namespace platform {
class LoginItem;
class UserDefaults;
}  // namespace platform

// What the sections use beside the controllers, as the application wires it; absent in a
// window built without them.
struct SectionServices {
    // "Acknowledgements…" of the General section.
    AcknowledgementsWindow* acknowledgements = nullptr;
    // The desktop's login item, for "Launch at login".
    platform::LoginItem* loginItem = nullptr;
    // The previews and the system sounds of the Sound section, and the settings its system
    // default microphone row clears.
    CueSounds* cues = nullptr;
    platform::UserDefaults* defaults = nullptr;
};

// What every section view is made with: the dictation controller it binds to and calls, the
// update controller of the General section's update rows, and the services above.
struct SectionViewContext {
    DictationController& session;
    UpdateController& updates;
    const SectionServices& services;
};

// The view of one section, made fresh each time the section is chosen (its own view state
// starts again), owned by the caller.
QWidget* makeSectionView(MainWindowSection section, const SectionViewContext& context);
