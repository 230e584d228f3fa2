/*
 * Answers whether an application may be controlled through automation, with a cache, a retry
 * window and a lane per target in front of the base provider. A passive question passes the
 * running check, the cache and the retry window before it reaches the lane; one that may prompt
 * goes straight to the lane and then clears what was remembered. One mutex guards the cache, the
 * retry times and the lane map, and it is not held while a lane runs.
 */
#include "media/AutomationConsent.h"

#include "media/MediaLog.h"

QString automationConsentName(AutomationConsentStatus status)
{
    switch (status) {
    case AutomationConsentStatus::authorized:
        return QStringLiteral("authorized");
    case AutomationConsentStatus::denied:
        return QStringLiteral("denied");
    case AutomationConsentStatus::notDetermined:
        return QStringLiteral("notDetermined");
    case AutomationConsentStatus::notRunning:
        return QStringLiteral("notRunning");
    case AutomationConsentStatus::timedOut:
        return QStringLiteral("timedOut");
    }
    // Reached only for a value that matches no case above.
    return QStringLiteral("notDetermined");
}

const QStringList& automationTargetIDs()
{
    static const QStringList ids{
        QStringLiteral("com.apple.Music"),   QStringLiteral("com.spotify.client"),
        QStringLiteral("com.brave.Browser"), QStringLiteral("com.google.Chrome"),
        QStringLiteral("company.thebrowser.Browser"), QStringLiteral("com.apple.Safari"),
        QStringLiteral("com.microsoft.edgemac"),
    };
    return ids;
}

GuardedAutomationConsent::GuardedAutomationConsent(std::shared_ptr<AutomationConsentProviding> base, double timeout,
                                                   double cacheSeconds, double retryDelay, IsRunning isRunning,
                                                   BoundedLane::Now now)
    : base_(std::move(base)),
      timeout_(timeout),
      cacheSeconds_(cacheSeconds),
      retryDelay_(retryDelay),
      isRunning_(std::move(isRunning)),
      now_(std::move(now))
{
}

// Can block the calling thread for up to timeout_ seconds while the lane waits for the base
// provider.
AutomationConsentStatus GuardedAutomationConsent::status(const QString& bundleID, bool ask)
{
    if (ask) {
        // Bounded like every other question: a request that never returns would otherwise keep
        // every later consent flow out.
        const LaneResult<AutomationConsentStatus> answer =
            laneFor(bundleID).run(timeout_, [base = base_, bundleID] { return base->status(bundleID, true); });
        // Runs whatever the outcome: the prompt may have changed the remembered answer, and the
        // next passive question is not held off by an old retry time.
        forget(bundleID);
        if (answer.hasValue()) {
            return *answer.value;
        }
        mediaLogger().error("consent %{public}s: the request got no answer in time", bundleID);
        return AutomationConsentStatus::timedOut;
    }
    // Comes before the cache, so an answer remembered from an earlier run is not given for an
    // application that has quit.
    if (!isRunning_(bundleID)) {
        return AutomationConsentStatus::notRunning;
    }
    BoundedLane* lane = nullptr;
    {
        std::lock_guard guard(shared_->lock);
        const auto cached = shared_->cache.find(bundleID);
        if (cached != shared_->cache.end()) {
            // With cacheSeconds_ at 60, an answer stored at 100 is still used at 159 and dropped
            // at 160.
            if (now_() - cached->second.at < cacheSeconds_) {
                return cached->second.status;
            }
            shared_->cache.erase(cached);
        }
        const auto retry = shared_->retryAfter.find(bundleID);
        if (retry != shared_->retryAfter.end() && now_() < retry->second) {
            mediaLogger().error("consent %{public}s: still inside the retry window after a timeout", bundleID);
            return AutomationConsentStatus::timedOut;
        }
    }
    // laneFor locks the same non-recursive mutex, so the block above has to end first.
    lane = &laneFor(bundleID);
    // The answer is kept even when it comes after the caller stopped waiting for it.
    const LaneResult<AutomationConsentStatus> result =
        lane->run(timeout_, [base = base_, shared = shared_, now = now_, bundleID] {
            const AutomationConsentStatus answer = base->status(bundleID, false);
            // These two describe a passing state, not a decision on consent, so they are not
            // cached and a later question asks again.
            if (answer != AutomationConsentStatus::notRunning && answer != AutomationConsentStatus::timedOut) {
                std::lock_guard guard(shared->lock);
                shared->cache[bundleID] = {answer, now()};
                shared->retryAfter.erase(bundleID);
            }
            return answer;
        });
    switch (result.outcome) {
    case LaneOutcome::value: {
        std::lock_guard guard(shared_->lock);
        // The job clears the retry time only for answers it caches; here any answer that came in
        // time ends the window.
        shared_->retryAfter.erase(bundleID);
        return *result.value;
    }
    case LaneOutcome::timedOut: {
        {
            std::lock_guard guard(shared_->lock);
            shared_->retryAfter[bundleID] = now_() + retryDelay_;
        }
        mediaLogger().error("consent %{public}s: no answer, treated as timed out; player state will still be read",
                            bundleID);
        return AutomationConsentStatus::timedOut;
    }
    // No question went out, so no retry window starts and the next call may try the lane again.
    case LaneOutcome::skipped:
        break;
    }
    mediaLogger().error("consent %{public}s: skipped, an earlier call is still hung", bundleID);
    return AutomationConsentStatus::timedOut;
}

// Lanes are never removed from the map and sit behind pointers, so the reference stays valid after
// the mutex is released.
BoundedLane& GuardedAutomationConsent::laneFor(const QString& bundleID)
{
    std::lock_guard guard(shared_->lock);
    auto& slot = shared_->lanes[bundleID];
    if (!slot) {
        slot = makeTargetLane(QStringLiteral("consent."), bundleID, now_);
    }
    return *slot;
}

// The lane stays, and with it its record of a call that is still hung.
void GuardedAutomationConsent::forget(const QString& bundleID)
{
    std::lock_guard guard(shared_->lock);
    shared_->cache.erase(bundleID);
    shared_->retryAfter.erase(bundleID);
}
