/*
 * Controls playback in scripted browsers and translates between browser kinds, bundle identifiers
 * and the processes that output sound. A pause checks that the browser runs, then its automation
 * consent, and then sends the call and parses the answer text into a BrowserPauseRead. Audio
 * processes are folded back to the browser they belong to, helpers included. The error text of a
 * refused call can be turned into a hint for the user, which BrowserHintSession lets through once
 * per bundle identifier.
 */
#include "media/BrowserMedia.h"

#include "media/AutomationConsent.h"

// The lookups below walk this list, so a kind left out of it is not found by raw value or by
// process. Its order is also the order of the identifiers from outputtingBrowserIDs.
const std::vector<BrowserKind>& allBrowserKinds()
{
    static const std::vector<BrowserKind> kinds{BrowserKind::brave, BrowserKind::chrome, BrowserKind::arc,
                                                BrowserKind::safari, BrowserKind::edge};
    return kinds;
}

QString browserKindRawValue(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::brave:
        return QStringLiteral("brave");
    case BrowserKind::chrome:
        return QStringLiteral("chrome");
    case BrowserKind::arc:
        return QStringLiteral("arc");
    case BrowserKind::safari:
        return QStringLiteral("safari");
    case BrowserKind::edge:
        return QStringLiteral("edge");
    }
    return {};
}

// Inverts browserKindRawValue by trying each kind. The match is exact and case-sensitive: "chrome"
// is found, "Chrome" gives none.
std::optional<BrowserKind> browserKindFromRawValue(const QString& raw)
{
    for (BrowserKind kind : allBrowserKinds()) {
        if (browserKindRawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

QString browserBundleID(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::brave:
        return QStringLiteral("com.brave.Browser");
    case BrowserKind::chrome:
        return QStringLiteral("com.google.Chrome");
    case BrowserKind::arc:
        return QStringLiteral("company.thebrowser.Browser");
    case BrowserKind::safari:
        return QStringLiteral("com.apple.Safari");
    case BrowserKind::edge:
        return QStringLiteral("com.microsoft.edgemac");
    }
    return {};
}

namespace {

// None for Arc suppresses its hint: its menu text says that the item does not exist, so there is
// nothing to tell the user to turn on.
std::optional<QString> hintName(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::brave:
        return QStringLiteral("Brave");
    case BrowserKind::chrome:
        return QStringLiteral("Chrome");
    case BrowserKind::arc:
        return std::nullopt;
    case BrowserKind::safari:
        return QStringLiteral("Safari");
    case BrowserKind::edge:
        return QStringLiteral("Edge");
    }
    return std::nullopt;
}

// A whole decimal integer that fits 64 signed bits, with an optional sign and nothing else.
std::optional<qint64> wholeNumber(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    int digitsFrom = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (digitsFrom == text.size()) {
        return std::nullopt;
    }
    // Checked digit by digit because toLongLong by itself accepts surrounding spaces.
    for (int i = digitsFrom; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    // The conversion still fails on overflow: 9223372036854775808 is one too large and gives none.
    const qint64 value = (text.front() == u'+' ? text.mid(1) : text).toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

}  // namespace

QString browserMenuPath(BrowserKind kind)
{
    switch (kind) {
    case BrowserKind::arc:
        return QStringLiteral("Arc has no Allow JavaScript from Apple Events item");
    case BrowserKind::safari:
        return QStringLiteral("Settings → Advanced → Allow JavaScript from Apple Events");
    case BrowserKind::brave:
    case BrowserKind::chrome:
    case BrowserKind::edge:
        break;
    }
    return QStringLiteral("View → Developer → Allow JavaScript from Apple Events");
}

// Sorts the answer into one of four outcomes: "3" is paused with count 3, "0" and "-2" are idle,
// and "3 tabs" is unreadable with that text kept as the reason. Surrounding spaces must already be
// trimmed.
BrowserPauseRead parseBrowserPauseAnswer(const QString& answer)
{
    if (answer == QLatin1String("not-running")) {
        return BrowserPauseRead::notRunning();
    }
    if (answer.isEmpty() || answer.startsWith(QLatin1String("unreadable"))) {
        return BrowserPauseRead::unreadable(answer);
    }
    if (const auto number = wholeNumber(answer)) {
        return *number > 0 ? BrowserPauseRead::paused(*number) : BrowserPauseRead::idle();
    }
    return BrowserPauseRead::unreadable(answer);
}

ScriptedBrowserMedia::ScriptedBrowserMedia(BrowserKind kind, std::function<bool()> isRunning,
                                           std::shared_ptr<platform::AutomationConsentProviding> consent,
                                           Execute execute)
    : id_(browserBundleID(kind)),
      kind_(kind),
      isRunning_(std::move(isRunning)),
      consent_(std::move(consent)),
      execute_(std::move(execute))
{
}

// A timed-out consent check counts as permission here, as it does in pause(); the other statuses
// block the call.
bool ScriptedBrowserMedia::consentAllows()
{
    const AutomationConsentStatus consent = consent_->status(id_, false);
    return consent == AutomationConsentStatus::authorized || consent == AutomationConsentStatus::timedOut;
}

BrowserPauseRead ScriptedBrowserMedia::pause()
{
    if (!isRunning_()) {
        return BrowserPauseRead::notRunning();
    }
    // The status is read here instead of through consentAllows() so that a refusal can carry its
    // name in the reason.
    const AutomationConsentStatus consent = consent_->status(id_, false);
    if (consent != AutomationConsentStatus::authorized && consent != AutomationConsentStatus::timedOut) {
        return BrowserPauseRead::unreadable(QStringLiteral("consent-") + automationConsentName(consent));
    }
    const platform::MediaCallOutcome outcome = execute_(platform::MediaCommand::browserPause);
    if (!outcome.ok) {
        return BrowserPauseRead::unreadable(outcome.errorText ? outcome.errorText : outcome.text);
    }
    // Without the trim, "2\n" would fail the whole-number check. A successful call without text
    // becomes an empty answer, which is unreadable and not idle.
    return parseBrowserPauseAnswer(outcome.text.value_or(QString()).trimmed());
}

// True means that the call succeeded; its answer text is not examined, so it does not tell whether
// anything started playing.
bool ScriptedBrowserMedia::resume()
{
    if (!isRunning_() || !consentAllows()) {
        return false;
    }
    return execute_(platform::MediaCommand::browserResume).ok;
}

bool BrowserHintSession::shouldShowHint(const QString& bundleID)
{
    // The check and the insert share one lock, so two threads asking about the same browser cannot
    // both get true. Asking uses up the hint, even if the caller then does not show it.
    std::lock_guard guard(lock_);
    if (shown_.contains(bundleID)) {
        return false;
    }
    shown_.insert(bundleID);
    return true;
}

// Matches the browser itself or its helpers: "com.google.Chrome.helper.Renderer" is Chrome, while
// "com.google.Chrome.canary" matches nothing.
std::optional<BrowserKind> browserKind(const QString& processBundleID)
{
    for (BrowserKind kind : allBrowserKinds()) {
        const QString id = browserBundleID(kind);
        if (processBundleID == id || processBundleID.startsWith(id + QStringLiteral(".helper"))) {
            return kind;
        }
        // WebKit's processes do not carry Safari's identifier as a prefix, so they are matched by
        // their own names.
        if (kind == BrowserKind::safari) {
            for (const char* webKit : {"com.apple.WebKit.GPU", "com.apple.WebKit.WebContent"}) {
                const QString name = QString::fromLatin1(webKit);
                if (processBundleID == name || processBundleID.startsWith(name + u'.')) {
                    return kind;
                }
            }
        }
    }
    return std::nullopt;
}

QStringList outputtingBrowserIDs(const std::vector<platform::AudioOutputProcess>& processes, qint32 ownPID)
{
    // Indexed by the enum's value, so it needs a slot for every BrowserKind; adding a kind means
    // enlarging it.
    bool found[5] = {};
    for (const platform::AudioOutputProcess& process : processes) {
        if (process.pid == ownPID) {
            continue;
        }
        if (const auto kind = browserKind(process.bundleID)) {
            found[static_cast<int>(*kind)] = true;
        }
    }
    QStringList ids;
    // The second pass removes duplicates and fixes the order: a Safari process followed by two
    // Chrome helpers gives Chrome, then Safari.
    for (BrowserKind kind : allBrowserKinds()) {
        if (found[static_cast<int>(kind)]) {
            ids.append(browserBundleID(kind));
        }
    }
    return ids;
}

std::optional<BrowserJavaScriptHint> javaScriptHint(BrowserKind kind, const std::optional<QString>& errorText)
{
    if (!errorText) {
        return std::nullopt;
    }
    // Lowercased so that the phrases match whatever capitals the error uses. Other errors give no
    // hint.
    const QString lower = errorText->toLower();
    if (!lower.contains(QLatin1String("javascript through applescript is turned off")) &&
        !lower.contains(QLatin1String("allow javascript from apple events"))) {
        return std::nullopt;
    }
    const auto name = hintName(kind);
    if (!name) {
        return std::nullopt;
    }
    return BrowserJavaScriptHint{browserBundleID(kind),
                                 *name + QStringLiteral(" kept playing. Turn on ") + browserMenuPath(kind) +
                                     QStringLiteral(" to pause it.")};
}
