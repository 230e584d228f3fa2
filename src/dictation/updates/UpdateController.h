#pragma once

#include "dictation/updates/BuildInfo.h"
#include "core/SettingsKeys.h"
#include "platform/Log.h"
#include "platform/Updater.h"
#include "platform/UserDefaults.h"

#include <QObject>

#include <memory>

// The application's side of software updates: whether an updater exists at all (only for a
// build that carries a real feed address and public key), the user's automatic-check choice,
// and "Check for Updates…". Main thread only.
class UpdateController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY automaticChecksChanged)

public:
    static inline const QString kAutomaticChecksKey = settings::automaticUpdateChecks.name;
    // The updater's own copy of the choice.
    static inline const QString kUpdaterAutomaticChecksKey = QStringLiteral("updater.enableAutomaticChecks");
    // The feed host of a build made without update settings; ".invalid" never resolves.
    static inline const QString kPlaceholderFeedHost = QStringLiteral("updates.sorbelin.invalid");

    // Creates no updater yet.
    explicit UpdateController(platform::UserDefaults& defaults, BuildInfo buildInfo = BuildInfo::current(),
                              platform::UpdaterFactory makeUpdater = {}, QObject* parent = nullptr);
    ~UpdateController() override;

    bool automaticChecks() const { return automaticChecks_; }
    // The switch of the General section: stores the choice in both keys and passes it on to the
    // running updater.
    void setAutomaticChecks(bool enabled);

    // Re-reads the choice and makes the updater when the build is configured for updates.
    void start();
    // "Check for Updates…".
    void checkForUpdates();

    bool hasUpdater() const { return updater_ != nullptr; }

    static bool readAutomaticChecks(const platform::UserDefaults& defaults);
    // Only an https address with a host other than the placeholder counts.
    static bool isConfiguredFeedURL(const QString& text);
    static bool isConfiguredPublicKey(const QString& text);

signals:
    void automaticChecksChanged(bool enabled);

private:
    void publishAutomaticChecks(bool enabled);
    void announceUnconfigured(bool feedConfigured, bool keyConfigured);

    platform::UserDefaults& defaults_;
    BuildInfo buildInfo_;
    platform::UpdaterFactory makeUpdater_;
    platform::Logger log_{"updates"};
    std::unique_ptr<platform::Updater> updater_;
    bool announcedUnconfigured_ = false;
    bool automaticChecks_ = true;
};
