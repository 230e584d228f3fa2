#pragma once

#include <QtGlobal>

namespace platform {

// What the desktop does for this application's own windows beyond what the toolkit offers.
// Main thread only.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Puts a shown top-level window on the virtual desktop the user is on, where the window
    // manager keeps several; nothing elsewhere.
    virtual void moveToCurrentDesktop(quintptr window) = 0;
};

}  // namespace platform
