#pragma once

#include "platform/Clock.h"

#include <functional>

// A panel's opacity moved to a target over a time, in steps on the clock. A fade started while
// another runs takes over from the current value; the one it replaced never completes.
class PanelFade {
public:
    explicit PanelFade(platform::Clock& clock) : clock_(clock) {}
    ~PanelFade() { ticker_.cancel(); }

    PanelFade(const PanelFade&) = delete;
    PanelFade& operator=(const PanelFade&) = delete;

    // apply gets each value, the target last; done runs after that.
    void start(double from, double to, double seconds, std::function<void(double)> apply,
               std::function<void()> done = {});
    void stop() { ticker_.cancel(); }
    bool isRunning() const { return ticker_.isActive(); }

private:
    platform::Clock& clock_;
    platform::TimerHandle ticker_;
};
