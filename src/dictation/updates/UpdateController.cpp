/*
 * Decides whether this build can have an updater, creates it on demand and carries the
 * automatic-check choice between the stored settings, the cached flag and the updater. start()
 * re-reads the choice, then checks the feed address and the key before it calls the factory;
 * checkForUpdates() goes through start() first. When no updater results, the reason is logged once
 * per controller.
 */
#include "dictation/updates/UpdateController.h"

#include <QUrl>

UpdateController::UpdateController(platform::UserDefaults& defaults, BuildInfo buildInfo,
                                   platform::UpdaterFactory makeUpdater, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      buildInfo_(std::move(buildInfo)),
      makeUpdater_(std::move(makeUpdater)),
      automaticChecks_(readAutomaticChecks(defaults))
{
}

UpdateController::~UpdateController() = default;

bool UpdateController::readAutomaticChecks(const platform::UserDefaults& defaults)
{
    // The application's own key wins over the updater's copy, and checks are on when neither is
    // stored. With the first false and the copy true, the result is false.
    if (defaults.contains(kAutomaticChecksKey)) {
        return defaults.boolValue(kAutomaticChecksKey);
    }
    if (defaults.contains(kUpdaterAutomaticChecksKey)) {
        return defaults.boolValue(kUpdaterAutomaticChecksKey);
    }
    return true;
}

void UpdateController::setAutomaticChecks(bool enabled)
{
    // Both keys are written before the signal goes out, so a listener that reads the settings
    // finds the new value.
    defaults_.setBool(kAutomaticChecksKey, enabled);
    defaults_.setBool(kUpdaterAutomaticChecksKey, enabled);
    publishAutomaticChecks(enabled);
    if (updater_) {
        updater_->setAutomaticallyChecksForUpdates(enabled);
    }
}

void UpdateController::publishAutomaticChecks(bool enabled)
{
    if (automaticChecks_ == enabled) {
        return;
    }
    automaticChecks_ = enabled;
    emit automaticChecksChanged(enabled);
}

void UpdateController::start()
{
    const bool enabled = readAutomaticChecks(defaults_);
    publishAutomaticChecks(enabled);
    defaults_.setBool(kUpdaterAutomaticChecksKey, enabled);

    const bool feedConfigured = isConfiguredFeedURL(buildInfo_.string(BuildInfo::kUpdateFeedURLKey));
    const bool keyConfigured = isConfiguredPublicKey(buildInfo_.string(BuildInfo::kUpdatePublicKeyKey));
    if (feedConfigured && keyConfigured && makeUpdater_) {
        // An existing updater is kept, so repeated calls do not run the factory again.
        if (updater_) {
            return;
        }
        updater_ = makeUpdater_();
        if (updater_) {
            updater_->setAutomaticallyChecksForUpdates(enabled);
            return;
        }
    }
    updater_.reset();
    announceUnconfigured(feedConfigured, keyConfigured);
}

void UpdateController::announceUnconfigured(bool feedConfigured, bool keyConfigured)
{
    if (announcedUnconfigured_) {
        return;
    }
    announcedUnconfigured_ = true;
    // With both values configured, the factory was absent or returned null. With neither
    // configured, the message names just the feed.
    if (feedConfigured && keyConfigured) {
        log_.info("Update checks are off: this system has no update framework");
    } else if (feedConfigured) {
        log_.info("Update checks are off: the update public key is a placeholder");
    } else {
        log_.info("Update checks are off: the update feed address is a placeholder");
    }
}

void UpdateController::checkForUpdates()
{
    start();
    if (updater_) {
        updater_->checkForUpdates();
        return;
    }
    log_.info("Update check skipped: the update framework is not configured");
}

bool UpdateController::isConfiguredFeedURL(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    // Updates are only taken over an encrypted connection.
    if (url.scheme().toLower() != QStringLiteral("https")) {
        return false;
    }
    QString host = url.host().toLower();
    if (host.isEmpty()) {
        return false;
    }
    // A final dot still names the same host, so it is dropped before the comparison; otherwise the
    // placeholder written that way would pass as a real feed.
    if (host.endsWith(QLatin1Char('.'))) {
        host.chop(1);
    }
    return host != kPlaceholderFeedHost;
}

bool UpdateController::isConfiguredPublicKey(const QString& text)
{
    const QString key = text.trimmed();
    return !key.isEmpty() && !key.contains(QStringLiteral("REPLACE_WITH"));
}
