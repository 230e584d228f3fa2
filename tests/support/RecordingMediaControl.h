#pragma once

#include "media/MediaControl.h"

#include <QStringList>

#include <coroutine>
#include <vector>

namespace platform {
class UserDefaults;
}

// Media control that records the requests of a take. Whether something plays is scripted;
// it pauses only while "kib.pauseMedia" allows it, and what it paused stays held until a
// resume or a forget. A resume answers at once unless told to hang; a hung resume finishes
// when the test releases it.
class RecordingMediaControl final : public MediaControl {
public:
    explicit RecordingMediaControl(platform::UserDefaults& defaults) : defaults_(defaults) {}
    ~RecordingMediaControl() override;

    void pauseIfPlaying() override;
    bool isHolding() const override { return holding_; }
    QCoro::Task<void> resumeIfWePaused(bool settleBeforePlay) override;
    void forgetPause() override;
    std::function<bool(const QString&)> isApplicationRunning() const override
    {
        return [](const QString&) { return false; };
    }
    void askConsentIfNeeded(std::function<bool(const QString&)> isApplicationRunning) override;
    void requestAutomationConsent(std::function<bool(const QString&)> isApplicationRunning,
                                  std::function<void(std::optional<QString>)> completion) override;

    // Finishes every hung resume, or the one that began first.
    void releaseResumes();
    void releaseOldestResume();

    bool somethingPlaying = true;
    // What the consent request answers.
    std::optional<QString> consentAnswer;
    bool hangResumes = false;
    // "pause", "resume settle", "resume now", "forget", "consent".
    QStringList calls;

private:
    struct Release {
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { owner->waiting_.push_back(handle); }
        void await_resume() const noexcept {}
        RecordingMediaControl* owner;
    };

    platform::UserDefaults& defaults_;
    bool holding_ = false;
    std::vector<std::coroutine_handle<>> waiting_;
};
