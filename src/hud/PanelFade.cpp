#include "hud/PanelFade.h"

#include <algorithm>

namespace {

// About one step per frame of a usual display.
constexpr double kStepSeconds = 1.0 / 60.0;

}  // namespace

void PanelFade::start(double from, double to, double seconds, std::function<void(double)> apply,
                      std::function<void()> done)
{
    ticker_.cancel();
    apply(from);
    const double began = clock_.monotonicNow();
    // Only the running fade ticks, so ticker_ is this one's handle whenever it runs.
    ticker_ = clock_.every(kStepSeconds, [this, began, from, to, seconds, apply = std::move(apply),
                                          done = std::move(done)] {
        const double progress = seconds > 0 ? std::min(1.0, (clock_.monotonicNow() - began) / seconds) : 1.0;
        apply(from + (to - from) * progress);
        if (progress < 1.0) {
            return;
        }
        ticker_.cancel();
        if (done) {
            done();
        }
    });
}
