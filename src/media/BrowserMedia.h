#pragma once

#include "media/MediaControl.h"
#include "platform/MediaSession.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

enum class BrowserKind { brave, chrome, arc, safari, edge };

const std::vector<BrowserKind>& allBrowserKinds();
QString browserKindRawValue(BrowserKind kind);
std::optional<BrowserKind> browserKindFromRawValue(const QString& raw);
QString browserBundleID(BrowserKind kind);
// How the browser's option is reached, for the log and the hint.
QString browserMenuPath(BrowserKind kind);

// What one pause of a browser found.
struct BrowserPauseRead {
    enum class Kind { paused, unreadable, idle, notRunning };
    Kind kind = Kind::unreadable;
    qint64 count = 0;                // paused: above zero
    std::optional<QString> text;     // unreadable: why, when known

    static BrowserPauseRead paused(qint64 n) { return {Kind::paused, n, std::nullopt}; }
    static BrowserPauseRead unreadable(std::optional<QString> why) { return {Kind::unreadable, 0, std::move(why)}; }
    static BrowserPauseRead idle() { return {Kind::idle, 0, std::nullopt}; }
    static BrowserPauseRead notRunning() { return {Kind::notRunning, 0, std::nullopt}; }

    friend bool operator==(const BrowserPauseRead&, const BrowserPauseRead&) = default;
};

// A browser's answer text to its pause call.
BrowserPauseRead parseBrowserPauseAnswer(const QString& answer);

class BrowserMediaControlling {
public:
    virtual ~BrowserMediaControlling() = default;
    virtual QString id() const = 0;
    virtual BrowserPauseRead pause() = 0;
    virtual bool resume() = 0;
};

// Pauses what plays in one browser, marking what it paused, and resumes only what is marked.
class ScriptedBrowserMedia final : public BrowserMediaControlling {
public:
    using Execute = std::function<platform::MediaCallOutcome(platform::MediaCommand)>;

    ScriptedBrowserMedia(BrowserKind kind, std::function<bool()> isRunning,
                         std::shared_ptr<platform::AutomationConsentProviding> consent, Execute execute);

    QString id() const override { return id_; }
    BrowserKind kind() const { return kind_; }
    BrowserPauseRead pause() override;
    bool resume() override;

private:
    bool consentAllows();

    const QString id_;
    const BrowserKind kind_;
    const std::function<bool()> isRunning_;
    const std::shared_ptr<platform::AutomationConsentProviding> consent_;
    const Execute execute_;
};

// Which browsers' hint was given since the application started.
class BrowserHintSession {
public:
    bool shouldShowHint(const QString& bundleID);

private:
    std::mutex lock_;
    QSet<QString> shown_;
};

std::optional<BrowserKind> browserKind(const QString& processBundleID);
QStringList outputtingBrowserIDs(const std::vector<platform::AudioOutputProcess>& processes, qint32 ownPID);
std::optional<BrowserJavaScriptHint> javaScriptHint(BrowserKind kind, const std::optional<QString>& errorText);
