#pragma once

#include "platform/linux/AtspiAccessibility.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11Workspace.h"
#include "platform/SerialExecutor.h"

namespace platform::linux_ {

// Everything the hotkey monitor and the text inserter stand on, on an X11 desktop. Made on the
// main thread once the Qt application exists; lives as long as they do.
//
//   DesktopInput desktop(clock);
//   HotkeyMonitor monitor(desktop.hotKeys, clock);
//   TextInserter inserter({clock, desktop.workspace, desktop.pasteboard, desktop.keyEvents,
//                          desktop.accessibility, desktop.settings, &desktop.accessibilityThread});
struct DesktopInput {
    explicit DesktopInput(Clock& clock, X11HotKeys::RepeatDetection repeats = X11HotKeys::RepeatDetection::server)
        : hotKeys(clock, repeats)
    {
    }

    X11HotKeys hotKeys;
    X11KeyEvents keyEvents;
    QtPasteboard pasteboard;
    X11Workspace workspace;
    DesktopSettings settings;
    AtspiAccessibility accessibility;
    // The accessibility reads run here, never on the main thread.
    SerialExecutor accessibilityThread{QStringLiteral("com.orvendale.kib.accessibility")};
};

}  // namespace platform::linux_
