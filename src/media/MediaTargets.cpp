/*
 * Builds the scripted players and browsers and assembles them with the audio, key and consent
 * parts into a SessionMediaControl. Each target gets its own running check and call function bound
 * to its identifier, while the executor and the consent object are shared among them.
 */
#include "media/MediaTargets.h"

#include "media/SessionMediaControl.h"
#include "platform/Clock.h"

MediaTargets scriptedMediaTargets(platform::MediaPlayerCalls& calls,
                                  std::shared_ptr<platform::AutomationConsentProviding> consent)
{
    MediaScriptExecutor& executor = MediaScriptExecutor::shared(calls);
    // The identifier is copied into the inner function because the loop variables below are gone
    // when it runs. The calls object is held by reference and must outlive the targets.
    const auto running = [&calls](const QString& id) { return [&calls, id] { return calls.isApplicationRunning(id); }; };
    const auto execute = [&executor](const QString& id) {
        return [&executor, id](platform::MediaCommand command) { return executor.execute(id, command); };
    };
    MediaTargets targets;
    for (const auto& [id, name] : {std::pair{QStringLiteral("com.apple.Music"), QStringLiteral("Music")},
                                   std::pair{QStringLiteral("com.spotify.client"), QStringLiteral("Spotify")}}) {
        targets.players.push_back(std::make_shared<ScriptedMediaPlayer>(id, name, running(id), consent, execute(id)));
    }
    for (BrowserKind kind : allBrowserKinds()) {
        const QString id = browserBundleID(kind);
        targets.browsers.push_back(std::make_shared<ScriptedBrowserMedia>(kind, running(id), consent, execute(id)));
    }
    return targets;
}

std::unique_ptr<SessionMediaControl> makeSessionMediaControl(
    platform::UserDefaults& defaults, platform::Clock& clock, platform::MediaPlayerCalls& calls,
    std::shared_ptr<platform::AutomationConsentProviding> consent, std::shared_ptr<platform::AudioActivityProbing> audio,
    std::shared_ptr<platform::MediaKeySending> mediaKey, std::shared_ptr<platform::NowPlayingProbing> nowPlaying,
    qint32 ownPID)
{
    const auto isRunning = [&calls](const QString& id) { return calls.isApplicationRunning(id); };
    // The guard's time source gives wall time in seconds, with milliseconds as the fraction: 1500
    // ms becomes 1.5. It refers to the clock, which must outlive the guard.
    std::shared_ptr<GuardedAutomationConsent> guard = guardedConsent(
        std::move(consent), isRunning,
        [&clock] { return static_cast<double>(clock.wallNow().toMSecsSinceEpoch()) / 1000.0; });
    // The targets and the parts receive the same guard, so their consent checks go through one
    // object and not through the consent that was passed in.
    MediaTargets targets = scriptedMediaTargets(calls, guard);
    MediaControlParts parts;
    parts.players = std::move(targets.players);
    parts.browsers = std::move(targets.browsers);
    parts.consent = guard;
    parts.isApplicationRunning = isRunning;
    parts.audio = std::move(audio);
    parts.mediaKey = std::move(mediaKey);
    parts.nowPlaying = std::move(nowPlaying);
    parts.ownPID = ownPID;
    return std::make_unique<SessionMediaControl>(defaults, clock, std::move(parts));
}
