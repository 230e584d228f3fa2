#pragma once

#include "input/InsertionOutcome.h"
#include "input/LeadingSpace.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>

namespace platform {
class Clock;
class KeyEvents;
class Pasteboard;
class SerialExecutor;
}  // namespace platform

// Puts a finished transcript into another application: follows which application was last in
// front (never this one), remembers the target when a take starts, and at the end writes the
// text to the pasteboard and posts the paste keystroke into the target, with the first
// letter's case and a leading space fitted to the text before the caret. Every insertion ends
// with the text on the pasteboard and an outcome. Main thread only.
//
// A concrete class over the platform interfaces in Services: tests build one over doubles.
class TextInserter {
public:
    struct Services {
        platform::Clock& clock;
        platform::Workspace& workspace;
        platform::Pasteboard& pasteboard;
        platform::KeyEvents& keyEvents;
        platform::Accessibility& accessibility;
        platform::SystemSettings& settings;
        // Where the accessibility reads run, so that an application that answers slowly never
        // stalls the main thread; none runs them inline (tests with synchronous doubles).
        platform::SerialExecutor* accessibilityThread = nullptr;
    };

    // What the accessibility tree shows around the caret of the target at the moment of a paste.
    struct InsertionContext {
        bool skipPaste = false;                       // leave the text on the pasteboard only
        std::optional<QString> characterBeforeCaret;  // the one character left of the caret
        bool caretReadable = false;                   // caret and value could be read
        std::optional<QString> textBeforeCaret;       // up to 64 UTF-16 units left of the caret
        std::optional<QString> windowKey;             // identifier or title of the focused window
        QString focus = QStringLiteral("none");       // "element", "none" or "failed"
        std::optional<QString> role;                  // role of the focused element
        std::optional<int> windowCount;               // the application's windows, when readable

        friend bool operator==(const InsertionContext&, const InsertionContext&) = default;
    };

    // Roles that count as text entry.
    static const QStringList& textRoles();
    // How many UTF-16 units before the caret are read for the case rule.
    static constexpr qint64 contextLength = 64;
    // A previous paste stands in for an unreadable caret for this long.
    static constexpr double recentInsertionSeconds = 120.0;
    // Waits: before reading the target's tree, and after bringing an application forward.
    static constexpr double settleBeforePasteSeconds = 0.08;
    static constexpr double activationWaitSeconds = 0.2;
    // The chord's modifiers must be up before the keystroke; waited for this long at most.
    static constexpr double modifierReleaseLimitSeconds = 1.0;
    // After a keystroke the target fetches the pasteboard when it gets to it; the next
    // insertion leaves the pasteboard alone this long.
    static constexpr double pasteFetchSeconds = 0.25;

    explicit TextInserter(Services services);
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Once per process: remembers the application in front and follows later activations.
    void startTrackingFrontmost();
    // At the start of a take: the application in front now (or the last other one, when this
    // application is in front) receives the next insertIntoTarget.
    void rememberTarget();

    // End of a take: pastes into the remembered target when it is still in front, else 2.
    QCoro::Task<InsertionOutcome> insertIntoTarget(QString text);
    // "Insert" of the recovered dictation: pastes into whatever is in front (not this
    // application), else the pasteboard only and 1.
    QCoro::Task<InsertionOutcome> insertIntoFrontmost(QString text);
    // "Paste again": brings the application of a history entry forward and pastes into it.
    QCoro::Task<InsertionOutcome> insertIntoApp(QString text, std::optional<QString> bundleID,
                                                std::optional<QString> name);
    // Checks trust, waits a little for the target to settle, then performInsert.
    QCoro::Task<InsertionOutcome> insert(platform::RunningApplication app, QString text);

    // Whether this process may read other applications and post keystrokes; asks no prompt.
    bool isAccessibilityTrusted();
    void openMicrophoneSettings();
    void openAccessibilitySettings();

    // The application in front, and whether an application is this one.
    std::optional<platform::RunningApplication> frontmostApplication();
    bool isSelf(const platform::RunningApplication& app) const;

    std::optional<qint64> lastExternalPID() const { return lastExternalPID_; }
    std::optional<qint64> targetPID() const { return targetPID_; }
    const std::optional<LeadingSpace::RecentInsertion>& recentInsertion() const { return recentInsertion_; }

    // Reads the insertion context of an application (on the accessibility thread when set).
    QCoro::Task<InsertionContext> insertionContext(platform::RunningApplication app);
    // The same, synchronously, on the calling thread.
    static InsertionContext readInsertionContext(platform::Accessibility& accessibility,
                                                 const platform::RunningApplication& app);

    // Applications whose accessibility tree must be asked for (Electron).
    static bool needsManualAccessibility(const platform::RunningApplication& app);

private:
    // Insertions run one at a time, in the order they were asked for: the pasteboard holds one
    // text, and a keystroke posted while a later insertion's text is on it pastes that text.
    class Turn;
    struct TurnAwaiter {
        TextInserter& inserter;
        bool await_ready();
        void await_suspend(std::coroutine_handle<> waiter) { inserter.waitingTurns_.push_back(waiter); }
        void await_resume() {}
    };
    TurnAwaiter nextTurn() { return TurnAwaiter{*this}; }
    void endTurn();

    QCoro::Task<InsertionOutcome> insertIntoTargetInTurn(QString text);
    QCoro::Task<InsertionOutcome> insertIntoFrontmostInTurn(QString text);
    QCoro::Task<InsertionOutcome> insertIntoAppInTurn(QString text, std::optional<QString> bundleID,
                                                      std::optional<QString> name);
    QCoro::Task<InsertionOutcome> insertInTurn(platform::RunningApplication app, QString text);
    QCoro::Task<InsertionOutcome> performInsert(platform::RunningApplication app, QString text);
    std::optional<platform::RunningApplication> findRunningApp(const std::optional<QString>& bundleID,
                                                                 const std::optional<QString>& name);
    void noteActivation(const platform::RunningApplication& app);
    void prepareAccessibility(qint64 pid);
    QString finalText(const QString& cased, const InsertionContext& context, qint64 pid) const;
    QCoro::Task<bool> waitForModifierRelease();
    void logInsert(const platform::RunningApplication& app, const InsertionContext& context, bool leadingSpace,
                   const QString& caseLabel) const;

    Services services_;
    bool tracking_ = false;
    std::optional<qint64> lastExternalPID_;
    std::optional<qint64> targetPID_;
    std::optional<LeadingSpace::RecentInsertion> recentInsertion_;
    bool turnTaken_ = false;
    bool keystrokePostedInTurn_ = false;
    std::deque<std::coroutine_handle<>> waitingTurns_;
    // Work handed to the clock checks this, so it never reaches a destroyed inserter.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
