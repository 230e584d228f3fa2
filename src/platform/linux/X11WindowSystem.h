#pragma once

#include "platform/WindowSystem.h"

namespace platform::linux_ {

// Virtual desktops as EWMH window managers keep them: _NET_CURRENT_DESKTOP on the root
// window, and a _NET_WM_DESKTOP request for a mapped window.
class X11WindowSystem final : public WindowSystem {
public:
    void moveToCurrentDesktop(quintptr window) override;
};

}  // namespace platform::linux_
