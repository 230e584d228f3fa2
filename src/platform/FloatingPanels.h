#pragma once

class QWidget;

namespace platform {

// What the desktop does for the floating panels (the pill and the notices): windows that stay
// above the others on every workspace, stay out of the taskbar and never take the focus.
class FloatingPanels {
public:
    virtual ~FloatingPanels() = default;

    // Whether a compositor runs, so that a window may be translucent. Without one, a window's
    // transparent parts would show whatever the server left there.
    virtual bool translucencyAvailable() const = 0;
    // Asks the window manager to keep the top-level window above the others, on every
    // workspace, out of the taskbar and the pager. Call it before each showing: a window
    // manager forgets these wishes when the window is withdrawn.
    virtual void prepareToShow(QWidget& window) = 0;
};

// The desktop's wish for less motion on screen.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;
    virtual bool reduceMotion() const = 0;
};

// A desktop with neither: no compositor, no wishes, full motion. For tests without a display.
class PlainFloatingPanels final : public FloatingPanels, public MotionPreference {
public:
    bool translucencyAvailable() const override { return false; }
    void prepareToShow(QWidget&) override {}
    bool reduceMotion() const override { return false; }
};

}  // namespace platform
