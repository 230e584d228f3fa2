// Asking for the permission to control players and browsers: once per target after a take,
// and for every running target from the settings. One flow at a time, on the prompt worker.

#include "core/SettingsKeys.h"
#include "media/MediaLog.h"
#include "media/SessionMediaControl.h"
#include "platform/UserDefaults.h"

namespace {

const QString kNoTargetRunning = QStringLiteral("Open Spotify, Brave, Chrome, or Edge first, then click Allow");
const QString kNothingAllowed =
    QStringLiteral("Media control was not allowed: the open players refused or did not answer. Click Allow to try again.");

// Gives each target a key of its own, the prefix followed by its bundle ID, so one target's answer
// does not mark another one as asked.
QString askedKey(const QString& bundleID)
{
    return settings::automationAskedPrefix.name + bundleID;
}

}  // namespace

// Reads the settings on the calling thread and leaves the consent calls, which can wait for an
// answer, to the prompt worker. With nothing pending it returns before touching the gate.
void SessionMediaControl::askConsentIfNeeded(std::function<bool(const QString&)> isApplicationRunning)
{
    Shared& s = *shared_;
    if (!s.defaults.value(settings::pauseMedia)) {
        return;
    }
    QStringList pending;
    for (const QString& id : automationTargetIDs()) {
        if (!s.defaults.boolValue(askedKey(id))) {
            pending.append(id);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    {
        // Testing and setting the flag under one lock keeps two callers from both starting a flow.
        // A skipped ask writes no asked key, so its targets are still pending at the next call.
        // Once set, the flag is cleared by the job at its end.
        std::lock_guard guard(s.promptGate.lock);
        if (s.promptGate.open) {
            mediaLogger().info("consent ask skipped: a prompt is already open");
            return;
        }
        s.promptGate.open = true;
    }
    s.prompt->submit([shared = shared_, pending, isRunning = std::move(isApplicationRunning)] {
        checkAndAskConsent(*shared, pending, isRunning);
    });
}

void SessionMediaControl::checkAndAskConsent(Shared& s, const QStringList& pending,
                                             const std::function<bool(const QString&)>& isRunning)
{
    for (const QString& id : pending) {
        // A target that is not running keeps its key unset and is tried again after a later take.
        if (!isRunning(id)) {
            continue;
        }
        const AutomationConsentStatus status = s.consent->status(id, false);
        mediaLogger().info("consent check: %{public}s permission=%{public}s", id, automationConsentName(status));
        switch (status) {
        // The decision is already made, so there is nothing to ask; the key spares later takes
        // this check.
        case AutomationConsentStatus::authorized:
        case AutomationConsentStatus::denied:
            s.defaults.setBool(askedKey(id), true);
            break;
        case AutomationConsentStatus::notDetermined: {
            // The key is stored before the prompt, so an ask that times out or brings no decision
            // is not repeated after the next take.
            s.defaults.setBool(askedKey(id), true);
            const AutomationConsentStatus answer = s.consent->status(id, true);
            mediaLogger().info("consent asked once: %{public}s answer=%{public}s", id, automationConsentName(answer));
            break;
        }
        // Neither case tells what the permission is, so the key stays unset and the next take
        // checks this target again.
        case AutomationConsentStatus::notRunning:
        case AutomationConsentStatus::timedOut:
            break;
        }
    }
    std::lock_guard guard(s.promptGate.lock);
    s.promptGate.open = false;
}

// Asks every running target whether or not its asked key is set, and writes no such key. The
// completion runs on the calling thread when another flow is open, otherwise on the prompt worker.
void SessionMediaControl::requestAutomationConsent(std::function<bool(const QString&)> isApplicationRunning,
                                                   std::function<void(std::optional<QString>)> completion)
{
    Shared& s = *shared_;
    const QStringList targets = automationTargetIDs();
    {
        std::unique_lock guard(s.promptGate.lock);
        if (s.promptGate.open) {
            // The lock is released first because the completion may call back into this object,
            // and locking the same mutex twice on one thread would hang.
            guard.unlock();
            completion(std::nullopt);
            return;
        }
        s.promptGate.open = true;
    }
    s.prompt->submit([shared = shared_, targets, isRunning = std::move(isApplicationRunning),
                      completion = std::move(completion)] { askAllConsent(*shared, targets, isRunning, completion); });
}

void SessionMediaControl::askAllConsent(Shared& s, const QStringList& targets,
                                        const std::function<bool(const QString&)>& isRunning,
                                        const std::function<void(std::optional<QString>)>& completion)
{
    // Called after the completion on both paths, so a request made from inside the completion
    // still finds the gate taken and gets an empty answer.
    const auto closeGate = [&s] {
        std::lock_guard guard(s.promptGate.lock);
        s.promptGate.open = false;
    };
    QStringList running;
    for (const QString& id : targets) {
        if (isRunning(id)) {
            running.append(id);
        }
    }
    if (running.isEmpty()) {
        completion(kNoTargetRunning);
        closeGate();
        return;
    }
    // Two flags sum up all answers. One denied and one authorized target complete with no message,
    // denied and timed out give kNothingAllowed, and notRunning from all of them gives
    // kNoTargetRunning.
    bool answered = false;
    bool allowedOrOpen = false;
    for (const QString& id : running) {
        const AutomationConsentStatus answer = s.consent->status(id, true);
        // A target can quit between the running check and this call, so a listed one may still
        // answer notRunning.
        if (answer != AutomationConsentStatus::notRunning) {
            answered = true;
        }
        if (answer == AutomationConsentStatus::authorized || answer == AutomationConsentStatus::notDetermined) {
            allowedOrOpen = true;
        }
    }
    if (!answered) {
        completion(kNoTargetRunning);
    } else if (!allowedOrOpen) {
        // Every target refused or never answered: saying nothing would look like success.
        completion(kNothingAllowed);
    } else {
        completion(std::nullopt);
    }
    closeGate();
}
