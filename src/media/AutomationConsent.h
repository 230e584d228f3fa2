#pragma once

#include "media/BoundedLane.h"
#include "platform/MediaSession.h"

#include <QStringList>

#include <map>
#include <memory>

using platform::AutomationConsentProviding;
using platform::AutomationConsentStatus;

// The status's case name, as the log and the reason texts show it.
QString automationConsentName(AutomationConsentStatus status);

// The applications media control asks to control, in the order the consent prompts walk them.
const QStringList& automationTargetIDs();

// The consent check that every media call goes through: "not running" without asking for a
// target that is not running, answers remembered for a minute, each question to the system on
// a lane of its own per target with a time limit, and after a time-out no new question for a
// while. A timed-out answer lets the media calls try anyway.
class GuardedAutomationConsent final : public AutomationConsentProviding {
public:
    using IsRunning = std::function<bool(const QString&)>;

    GuardedAutomationConsent(std::shared_ptr<AutomationConsentProviding> base, double timeout, double cacheSeconds,
                             double retryDelay, IsRunning isRunning, BoundedLane::Now now);

    AutomationConsentStatus status(const QString& bundleID, bool ask) override;
    void forget(const QString& bundleID);

private:
    BoundedLane& laneFor(const QString& bundleID);

    struct Cached {
        AutomationConsentStatus status;
        double at;
    };
    // Held by the calls on the lanes, which may answer after the guard stopped waiting.
    struct Shared {
        std::mutex lock;
        std::map<QString, std::unique_ptr<BoundedLane>> lanes;
        std::map<QString, Cached> cache;
        std::map<QString, double> retryAfter;
    };

    const std::shared_ptr<AutomationConsentProviding> base_;
    const double timeout_;
    const double cacheSeconds_;
    const double retryDelay_;
    const IsRunning isRunning_;
    const BoundedLane::Now now_;
    const std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};
