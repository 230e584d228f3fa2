/*
 * Puts text into another application by writing it to the pasteboard and posting a paste
 * keystroke. Insertions share the pasteboard and the keyboard, so each public insert call first
 * waits for a turn and then runs its InTurn counterpart. From there the text passes a permission
 * check, a short settling wait, a reading of the caret's surroundings, the fitting of case and
 * leading space, and a last check of the application in front. Whatever outcome is returned, the
 * text has been written to the pasteboard by then. insertIntoTarget relies on rememberTarget
 * having run earlier to fix the target process.
 */
#include "input/TextInserter.h"

#include "input/ApplicationKinds.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/KeyEvents.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/SerialExecutor.h"


// Coroutine calls are bound to a named task before co_await: GCC 12 destroys class-type
// temporaries inside a co_await expression twice.

namespace {

const platform::Logger& pasteLog()
{
    static const platform::Logger log("paste");
    return log;
}

constexpr double modifierPollSeconds = 0.02;

QString orNil(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("nil");
}

QString trimmed(const std::optional<QString>& value)
{
    // An absent value becomes an empty string, so findRunningApp treats absent, empty and blank
    // alike as not given.
    return value ? value->trimmed() : QString();
}

}  // namespace

TextInserter::TextInserter(Services services) : services_(services) {}

const QStringList& TextInserter::textRoles()
{
    static const QStringList roles = {QStringLiteral("AXTextField"), QStringLiteral("AXTextArea"),
                                      QStringLiteral("AXComboBox"), QStringLiteral("AXSearchField"),
                                      QStringLiteral("AXWebArea")};
    return roles;
}

bool TextInserter::isSelf(const platform::RunningApplication& app) const
{
    if (app.pid == services_.workspace.currentPid()) {
        return true;
    }
    const auto own = services_.workspace.currentBundleIdentifier();
    // A second process with the same bundle identifier counts as this application too. Two missing
    // identifiers do not match each other.
    return app.bundleIdentifier && own && *app.bundleIdentifier == *own;
}

std::optional<platform::RunningApplication> TextInserter::frontmostApplication()
{
    return services_.workspace.frontmostApplication();
}

void TextInserter::startTrackingFrontmost()
{
    if (tracking_) {
        return;
    }
    tracking_ = true;
    // Seeds the last external application from the one in front now, so that there can be an
    // answer before the first activation is reported.
    if (const auto front = frontmostApplication(); front && !isSelf(*front)) {
        lastExternalPID_ = front->pid;
    }
    services_.workspace.observeActivations([this](const platform::RunningApplication& app) { noteActivation(app); });
}

void TextInserter::noteActivation(const platform::RunningApplication& app)
{
    if (!isSelf(app)) {
        lastExternalPID_ = app.pid;
    }
}

// Fixes the process that insertIntoTarget will compare with the front. When this application or
// none is in front, the last external one stands in; if none was seen, the target stays empty and
// insertIntoTarget only copies.
void TextInserter::rememberTarget()
{
    startTrackingFrontmost();
    if (const auto front = frontmostApplication(); front && !isSelf(*front)) {
        targetPID_ = front->pid;
        lastExternalPID_ = front->pid;
    } else {
        targetPID_ = lastExternalPID_;
    }
    if (targetPID_) {
        prepareAccessibility(*targetPID_);
    }
}

bool TextInserter::needsManualAccessibility(const platform::RunningApplication& app)
{
    return applicationKind(app) == ApplicationKind::electron;
}

void TextInserter::prepareAccessibility(qint64 pid)
{
    // A pid that is not running, or whose entry is marked terminated, ends the loop without doing
    // anything.
    for (const auto& app : services_.workspace.runningApplications()) {
        if (app.pid != pid || app.terminated) {
            continue;
        }
        if (!needsManualAccessibility(app)) {
            return;
        }
        platform::Accessibility& accessibility = services_.accessibility;
        // Captures the service and the pid but not the inserter, because the job may run later on
        // the accessibility thread.
        auto enable = [&accessibility, pid] {
            accessibility.setManualAccessibility(accessibility.applicationElement(pid));
        };
        if (services_.accessibilityThread) {
            services_.accessibilityThread->submit(enable);
        } else {
            enable();
        }
        return;
    }
}

// Holds the inserter's turn for one insertion; hands it on however the insertion ends.
class TextInserter::Turn {
public:
    explicit Turn(TextInserter& inserter) : inserter_(inserter) {}
    ~Turn() { inserter_.endTurn(); }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    TextInserter& inserter_;
};

// A free turn is taken here without suspending. When it is taken, false makes the caller suspend
// until endTurn resumes it.
bool TextInserter::TurnAwaiter::await_ready()
{
    if (inserter.turnTaken_) {
        return false;
    }
    inserter.turnTaken_ = true;
    return true;
}

// Passes the turn to the first waiter or frees it. With A running and B and C waiting, A's end
// resumes B, B's end resumes C, and C's end clears turnTaken_.
void TextInserter::endTurn()
{
    // The target fetches the pasteboard some time after the keystroke arrives. Without the delay,
    // the next insertion could overwrite the text before it is read. A turn that posted no
    // keystroke has nothing to wait for.
    const double hold = keystrokePostedInTurn_ ? pasteFetchSeconds : 0.0;
    keystrokePostedInTurn_ = false;
    // Handed on from the clock, never from inside the ending insertion.
    services_.clock.after(hold, [this, alive = std::weak_ptr<int>(alive_)] {
        // The inserter may be destroyed while the timer is pending; no member can be touched then.
        if (alive.expired()) {
            return;
        }
        if (waitingTurns_.empty()) {
            // Cleared only when nobody waits. During a handover it stays true, so a call arriving
            // at that moment queues up instead of overtaking the waiter.
            turnTaken_ = false;
            return;
        }
        const auto next = waitingTurns_.front();
        // Removed before resuming, because the resumed insertion runs straight away and the queue
        // must no longer hold its handle.
        waitingTurns_.pop_front();
        next.resume();
    });
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoTarget(QString text)
{
    auto turnAwaiter = nextTurn();
    co_await turnAwaiter;
    // Created only once the turn is held: its destructor ends the turn, and an earlier object
    // could end one that belongs to another insertion. It covers returns, exceptions and a
    // destroyed coroutine.
    const Turn turn(*this);
    auto inserting = insertIntoTargetInTurn(std::move(text));
    co_return co_await inserting;
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoFrontmost(QString text)
{
    auto turnAwaiter = nextTurn();
    co_await turnAwaiter;
    const Turn turn(*this);
    auto inserting = insertIntoFrontmostInTurn(std::move(text));
    co_return co_await inserting;
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoApp(QString text, std::optional<QString> bundleID,
                                                          std::optional<QString> name)
{
    auto turnAwaiter = nextTurn();
    co_await turnAwaiter;
    const Turn turn(*this);
    auto inserting = insertIntoAppInTurn(std::move(text), std::move(bundleID), std::move(name));
    co_return co_await inserting;
}

QCoro::Task<InsertionOutcome> TextInserter::insert(platform::RunningApplication app, QString text)
{
    auto turnAwaiter = nextTurn();
    co_await turnAwaiter;
    const Turn turn(*this);
    auto inserting = insertInTurn(std::move(app), std::move(text));
    co_return co_await inserting;
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoTargetInTurn(QString text)
{
    const auto front = frontmostApplication();
    // A target that was never remembered counts as changed, just like one that left the front;
    // both end in a copy.
    if (front && targetPID_ && front->pid == *targetPID_) {
        auto inserting = insertInTurn(*front, text);
        co_return co_await inserting;
    }
    services_.pasteboard.writeText(text);
    co_return InsertionOutcome::copiedTargetChanged;
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoFrontmostInTurn(QString text)
{
    const auto front = frontmostApplication();
    if (!front || isSelf(*front)) {
        services_.pasteboard.writeText(text);
        co_return InsertionOutcome::copied;
    }
    auto inserting = insertInTurn(*front, text);
    const InsertionOutcome outcome = co_await inserting;
    // The Insert action knows no moving target: the text is on the pasteboard either way.
    co_return outcome == InsertionOutcome::copiedTargetChanged ? InsertionOutcome::copied : outcome;
}

// Looks for the identifier first and falls back to the name when the identifier is blank or
// matches no running application. Identifiers must match exactly, while names ignore case, so a
// wanted name of notes with spaces around it finds Notes. Only the name search skips this
// application itself.
std::optional<platform::RunningApplication> TextInserter::findRunningApp(const std::optional<QString>& bundleID,
                                                                          const std::optional<QString>& name)
{
    const auto running = services_.workspace.runningApplications();
    const QString wantedID = trimmed(bundleID);
    if (!wantedID.isEmpty()) {
        for (const auto& app : running) {
            if (!app.terminated && app.bundleIdentifier == wantedID) {
                return app;
            }
        }
    }
    const QString wantedName = trimmed(name);
    if (wantedName.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& app : running) {
        if (app.terminated || isSelf(app) || !app.localizedName) {
            continue;
        }
        if (app.localizedName->compare(wantedName, Qt::CaseInsensitive) == 0) {
            return app;
        }
    }
    return std::nullopt;
}

QCoro::Task<InsertionOutcome> TextInserter::insertIntoAppInTurn(QString text, std::optional<QString> bundleID,
                                                                std::optional<QString> name)
{
    const auto found = findRunningApp(bundleID, name);
    if (!found || !services_.workspace.activate(*found)) {
        services_.pasteboard.writeText(text);
        co_return InsertionOutcome::copied;
    }
    // A successful activate() is not taken as proof that the application is in front, hence the
    // wait and the fresh look at the front afterwards.
    co_await platform::sleepFor(services_.clock, activationWaitSeconds);
    const auto front = frontmostApplication();
    if (!front || front->pid != found->pid) {
        services_.pasteboard.writeText(text);
        co_return InsertionOutcome::copied;
    }
    auto inserting = insertInTurn(*front, text);
    const InsertionOutcome outcome = co_await inserting;
    // As in insertIntoFrontmostInTurn, a change of target during the paste is reported as a plain
    // copy.
    co_return outcome == InsertionOutcome::copiedTargetChanged ? InsertionOutcome::copied : outcome;
}

bool TextInserter::isAccessibilityTrusted()
{
    return services_.accessibility.isProcessTrusted();
}

void TextInserter::openMicrophoneSettings()
{
    services_.settings.open(platform::SystemSettings::Page::microphone);
}

void TextInserter::openAccessibilitySettings()
{
    services_.settings.open(platform::SystemSettings::Page::accessibility);
}

QCoro::Task<InsertionOutcome> TextInserter::insertInTurn(platform::RunningApplication app, QString text)
{
    // Checked before any waiting, so without access the text reaches the pasteboard at once and no
    // context is read.
    if (!isAccessibilityTrusted()) {
        services_.pasteboard.writeText(text);
        co_return InsertionOutcome::copiedNotTrusted;
    }
    co_await platform::sleepFor(services_.clock, settleBeforePasteSeconds);
    auto inserting = performInsert(app, text);
    co_return co_await inserting;
}

QCoro::Task<TextInserter::InsertionContext> TextInserter::insertionContext(platform::RunningApplication app)
{
    platform::Accessibility& accessibility = services_.accessibility;
    if (!services_.accessibilityThread) {
        co_return readInsertionContext(accessibility, app);
    }
    // The read takes its own copy of app and does not capture the inserter, as it runs on another
    // thread. A target that is slow to answer holds up that thread instead of the caller's.
    auto read = [&accessibility, app] { return readInsertionContext(accessibility, app); };
    auto reading = platform::onExecutor(*services_.accessibilityThread, services_.clock, std::move(read));
    co_return co_await reading;
}

// Decides on the leading space from the best evidence there is. A character read at the caret
// comes first, and a readable caret without one needs no space. Only an unreadable caret falls
// back on the last paste, which must be recent and from the same process. After pasting Hello
// there. the next text How are you? then gets a space in front.
QString TextInserter::finalText(const QString& cased, const InsertionContext& context, qint64 pid) const
{
    if (cased.isEmpty()) {
        return cased;
    }
    if (context.characterBeforeCaret) {
        return LeadingSpace::apply(cased, *context.characterBeforeCaret, true);
    }
    if (context.caretReadable) {
        return cased;  // the caret is at the start of the text
    }
    if (!recentInsertion_ || recentInsertion_->pid != pid) {
        return cased;
    }
    const auto& recentKey = recentInsertion_->windowKey;
    // Only two known and different windows rule the last paste out; a missing key on either side
    // does not.
    if (recentKey && context.windowKey && *recentKey != *context.windowKey) {
        return cased;
    }
    const double age = services_.clock.monotonicNow() - recentInsertion_->time;
    if (age < 0 || age > recentInsertionSeconds) {
        return cased;
    }
    if (isWhiteSpaceCharacter(recentInsertion_->lastCharacter)) {
        return cased;
    }
    // Openers are not checked here: the character is the end of an earlier paste, not one read at
    // the caret, so a text after a closing quote mark still gets its space.
    return LeadingSpace::apply(cased, recentInsertion_->lastCharacter, false);
}

// Polls every 0.02 seconds until the modifiers are up. Keys already released give true without
// suspending. The time limit is tested only while a key is still held, so a release seen at the
// deadline counts as success.
QCoro::Task<bool> TextInserter::waitForModifierRelease()
{
    const double deadline = services_.clock.monotonicNow() + modifierReleaseLimitSeconds;
    while (services_.keyEvents.modifiersHeld()) {
        if (services_.clock.monotonicNow() >= deadline) {
            co_return false;
        }
        co_await platform::sleepFor(services_.clock, modifierPollSeconds);
    }
    co_return true;
}

// Fits the text, writes it and pastes it. With "We went to" before the caret and the o read as the
// last character, "The shop." becomes "the shop." through the case rule and then " the shop."
// through the space rule.
QCoro::Task<InsertionOutcome> TextInserter::performInsert(platform::RunningApplication app, QString text)
{
    auto reading = insertionContext(app);
    const InsertionContext context = co_await reading;
    // Case comes before the space: with a space in front, the first character would no longer be a
    // letter and the case would stay as it was.
    const QString cased = matchCaseToContext(text, context.textBeforeCaret);
    const QString final = finalText(cased, context, app.pid);
    const bool leadingSpace = final != cased;
    // Written before any of the exits below, so whichever way the paste falls through, the fitted
    // text is there to paste by hand.
    services_.pasteboard.writeText(final);

    const QString caseLabel = !context.textBeforeCaret ? QStringLiteral("unreadable")
                              : cased == text          ? QStringLiteral("kept")
                                                       : QStringLiteral("changed");
    logInsert(app, context, leadingSpace, caseLabel);
    if (context.skipPaste) {
        co_return InsertionOutcome::copied;
    }

    // A keystroke with the chord's modifier still down reaches the target as another shortcut.
    auto releasing = waitForModifierRelease();
    // Running out of time does not end the insertion; it is logged and the paste goes on.
    if (!co_await releasing) {
        pasteLog().info("modifiers still held after %.2f s; releasing them", modifierReleaseLimitSeconds);
    }
    // The user may have switched applications while we waited: never paste into another one.
    const auto front = frontmostApplication();
    if (!front || front->pid != app.pid) {
        pasteLog().notice("target left the front before the paste; text left on the pasteboard");
        co_return InsertionOutcome::copiedTargetChanged;
    }
    // Terminals commonly give Control+V a meaning of their own and paste with Control+Shift+V.
    const auto keystroke = applicationKind(app) == ApplicationKind::terminal ? platform::PasteKeystroke::controlShiftV
                                                                             : platform::PasteKeystroke::controlV;
    if (!services_.keyEvents.postPaste(keystroke)) {
        pasteLog().error("paste keystroke could not be posted; text left on the pasteboard");
        co_return InsertionOutcome::copied;
    }
    // Read by endTurn, which then delays the next turn. Set only after a successful post, so a
    // failed paste does not hold up the queue.
    keystrokePostedInTurn_ = true;
    // An empty text has no last character to remember, so the record of the earlier paste stays.
    // The fitted text is used, and the time is that of the keystroke, from which finalText
    // measures the age.
    if (!final.isEmpty()) {
        recentInsertion_ = LeadingSpace::RecentInsertion{app.pid, context.windowKey, lastCharacter(final),
                                                         services_.clock.monotonicNow()};
    }
    co_return InsertionOutcome::pasted;
}

void TextInserter::logInsert(const platform::RunningApplication& app, const InsertionContext& context,
                             bool leadingSpace, const QString& caseLabel) const
{
    // The character before the caret belongs to another application's text: its presence is
    // logged, never the character itself.
    const QString character = context.characterBeforeCaret ? QStringLiteral("<private>") : QStringLiteral("nil");
    // An unknown count is logged as nil, which keeps it apart from a count of 0.
    const QString windowCount = context.windowCount ? QString::number(*context.windowCount) : QStringLiteral("nil");
    pasteLog().info("frontmost %{public}s focus %{public}s role %{public}s windowCount %{public}s skip "
                    "%{bool,public}d characterBeforeCaret %{public}s leadingSpace %{bool,public}d case %{public}s",
                    orNil(app.bundleIdentifier), context.focus, orNil(context.role), windowCount, context.skipPaste,
                    character, leadingSpace, caseLabel);
}
