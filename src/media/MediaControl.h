#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// A browser that refused JavaScript from scripting: what to tell the user, once per browser.
struct BrowserJavaScriptHint {
    QString bundleID;
    QString message;
};

// Pauses what plays when a take starts and resumes only what that take paused. Called on the
// main thread; the work runs on media control's own worker threads with bounded waits.
class MediaControl {
public:
    virtual ~MediaControl() = default;

    // At a take start, unless "kib.pauseMedia" is false or a pause is already held: holds the
    // pause and starts pausing whatever plays. Returns at once.
    virtual void pauseIfPlaying() = 0;
    // True while the take's pause job runs or when the take paused anything. A pause that was
    // made stays held when pausing is switched off during the take, so that it is resumed.
    // Asked at the take's end: false ends that take's pause (no resume follows), so a pause
    // that lands late after it is undone at once.
    virtual bool isHolding() const = 0;
    // Stops the pause attempt, then resumes only what it paused (waiting 0.2 s before scripted
    // players and browsers when settle is set), and clears the held pause. Never fails.
    virtual QCoro::Task<void> resumeIfWePaused(bool settleBeforePlay) = 0;
    // Drops the held pause; nothing is resumed.
    virtual void forgetPause() = 0;
    // After a take: asks the automation consent of targets not asked yet. Returns at once.
    virtual void askConsentIfNeeded(std::function<bool(const QString&)> isApplicationRunning) = 0;
    // The settings' "Allow media control": asks every running target. The completion runs once,
    // on a worker thread (at once on the calling thread when another consent flow is open), with
    // none or a message for the user.
    virtual void requestAutomationConsent(std::function<bool(const QString&)> isApplicationRunning,
                                          std::function<void(std::optional<QString>)> completion) = 0;

    // The one check of whether the application with this identifier runs on this desktop, as
    // media control recognises its targets. Safe to keep and to call from any thread.
    virtual std::function<bool(const QString&)> isApplicationRunning() const = 0;

    // Set by the controller at construction; called from a media worker thread.
    std::function<void(const BrowserJavaScriptHint&)> onJavaScriptHint;
};
