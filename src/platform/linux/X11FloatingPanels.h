#pragma once

#include "platform/FloatingPanels.h"

namespace platform::linux_ {

// Floating panels on X11: the EWMH window states and a window type that window managers keep
// above, and the compositing manager's selection as the sign that translucency works.
class X11FloatingPanels final : public FloatingPanels {
public:
    bool translucencyAvailable() const override;
    void prepareToShow(QWidget& window) override;
};

// The "enable-animations" switch of the GNOME desktop's interface settings, where that schema
// is installed; otherwise motion is never reduced.
class DesktopMotionPreference final : public MotionPreference {
public:
    bool reduceMotion() const override;
};

}  // namespace platform::linux_
