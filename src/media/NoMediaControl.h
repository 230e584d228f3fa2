#pragma once

#include "media/MediaControl.h"

// Media control for an application built without it: nothing is ever paused, so there is
// nothing to resume and nothing to ask consent for.
class NoMediaControl final : public MediaControl {
public:
    void pauseIfPlaying() override {}
    bool isHolding() const override { return false; }
    QCoro::Task<void> resumeIfWePaused(bool settleBeforePlay) override;
    void forgetPause() override {}
    std::function<bool(const QString&)> isApplicationRunning() const override
    {
        return [](const QString&) { return false; };
    }
    void askConsentIfNeeded(std::function<bool(const QString&)>) override {}
    void requestAutomationConsent(std::function<bool(const QString&)> isApplicationRunning,
                                  std::function<void(std::optional<QString>)> completion) override;
};
