/*
 * Models media control with one held flag: a pause sets it to what the script says is playing, a
 * resume or forget clears it, and a hung resume parks its coroutine until released.
 */
#include "RecordingMediaControl.h"

#include "platform/UserDefaults.h"

RecordingMediaControl::~RecordingMediaControl()
{
    // Parked coroutines write holding_ when they wake, so they must finish while the members still
    // exist.
    releaseResumes();
}

void RecordingMediaControl::pauseIfPlaying()
{
    const QString key = QStringLiteral("kib.pauseMedia");
    // A missing key allows pausing; only a stored false, or a pause already held, returns without
    // a log entry.
    if ((defaults_.contains(key) && !defaults_.boolValue(key)) || holding_) {
        return;
    }
    calls.append(QStringLiteral("pause"));
    holding_ = somethingPlaying;
}

QCoro::Task<void> RecordingMediaControl::resumeIfWePaused(bool settleBeforePlay)
{
    calls.append(settleBeforePlay ? QStringLiteral("resume settle") : QStringLiteral("resume now"));
    if (hangResumes) {
        co_await Release{this};
    }
    holding_ = false;
}

void RecordingMediaControl::forgetPause()
{
    calls.append(QStringLiteral("forget"));
    holding_ = false;
}

void RecordingMediaControl::askConsentIfNeeded(std::function<bool(const QString&)>)
{
    calls.append(QStringLiteral("consent"));
}

void RecordingMediaControl::requestAutomationConsent(std::function<bool(const QString&)>,
                                                     std::function<void(std::optional<QString>)> completion)
{
    calls.append(QStringLiteral("request consent"));
    completion(consentAnswer);
}

void RecordingMediaControl::releaseResumes()
{
    // Resumed code runs inside this loop and may park a new handle, so the loop walks a detached
    // list.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto handle : waiting) {
        handle.resume();
    }
}

void RecordingMediaControl::releaseOldestResume()
{
    if (waiting_.empty()) {
        return;
    }
    const auto handle = waiting_.front();
    waiting_.erase(waiting_.begin());
    handle.resume();
}
