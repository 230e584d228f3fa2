#pragma once

#include "hud/DeskScreens.h"
#include "hud/ListeningHUD.h"
#include "hud/PillFrames.h"
#include "platform/Clock.h"

#include <functional>
#include <memory>
#include <optional>

class ListeningPanel;

namespace platform {
class FloatingPanels;
class MotionPreference;
class UserDefaults;
}  // namespace platform

// The screens, the mouse and the coordinate flip as the pill sees them; the application's by
// default, a made-up desk in tests.
struct PillDeskSource {
    std::function<QList<DeskScreen>()> screens = [] { return currentDeskScreens(); };
    std::function<DeskPoint()> mouse = [] { return currentMouseLocation(); };
    std::function<DeskCoordinates()> coordinates = [] { return DeskCoordinates::current(); };
};

// The listening pill on the desktop: one floating panel that never takes the focus, driven by
// the controller through its model. Main thread only; needs a QApplication.
class PanelListeningHUD final : public ListeningHUD {
public:
    struct Services {
        platform::Clock& clock;
        platform::UserDefaults& defaults;
        platform::FloatingPanels& panels;
        const platform::MotionPreference& motion;
        PillDeskSource desk = {};
    };

    explicit PanelListeningHUD(Services services);
    ~PanelListeningHUD() override;

    ListeningHUDModel& model() override { return model_; }
    bool isPanelVisible() const override;
    void present(RecordingWindowStyle style) override;
    void show(RecordingWindowStyle style) override;
    void setPhaseText(const QString& text) override;
    void hide() override;
    QRect targetFrame(RecordingWindowStyle style) const override;
    void resetPosition() override;

    // After the user dragged the pill: kept inside a screen, and remembered.
    void dragEnded();

    ListeningPanel& panel() const { return *panel_; }
    const std::optional<DeskRect>& lastShownFrame() const { return lastShownFrame_; }
    bool isAnimationRunning() const { return frameTimer_.isActive(); }

private:
    PillDesk pillDesk() const;
    std::optional<DeskRect> panelFrame() const;
    void setPanelFrame(const DeskRect& frame);
    void makePanel(bool translucent);
    void applyChrome(RecordingWindowStyle style);
    void orderFront();
    void fadeIn();
    void updateAnimation();

    Services services_;
    ListeningHUDModel model_;
    std::unique_ptr<ListeningPanel> panel_;
    std::optional<DeskRect> lastShownFrame_;
    bool reduceMotion_ = false;
    platform::TimerHandle fadeTimer_;
    platform::TimerHandle frameTimer_;
};
