/*
 * Plays the accessibility service from a script of applications and nodes. A caller gets an
 * application's root from applicationElement() and passes it to the window and focus queries,
 * which find the application again through appOf(). Queries about a single node go through
 * asNode() and read that node directly. The mutex guards the application map and the records of
 * calls, but not the contents of nodes, so the script must be complete before another thread asks.
 */
#include "FakeAccessibility.h"

namespace {

// Null for an empty reference or a node of another class; the callers then answer with nothing.
std::shared_ptr<FakeAccessibility::Node> asNode(const platform::AccessibleRef& ref)
{
    return std::dynamic_pointer_cast<FakeAccessibility::Node>(ref);
}

}  // namespace

FakeAccessibility::App& FakeAccessibility::app(qint64 pid)
{
    std::lock_guard lock(mutex_);
    // The reference stays valid after the lock is released, because a std::map does not move its
    // elements when others are added.
    return apps_[pid];
}

FakeAccessibility::NodePtr FakeAccessibility::focusField(qint64 pid, const QString& role,
                                                         const std::optional<QString>& value,
                                                         std::optional<qint64> caret, const QString& windowTitle)
{
    // app() takes the mutex itself, so it must run before the lock below: locking a std::mutex
    // twice in one thread is not allowed.
    App& target = app(pid);
    auto window = node();
    window->strings[Attribute::title] = windowTitle;
    auto field = node();
    field->strings[Attribute::role] = role;
    // Without a value the attribute is missing altogether, which stringAttribute() reports
    // differently from an empty text.
    if (value) {
        field->strings[Attribute::value] = *value;
    }
    if (caret) {
        field->selectedRange = Range{*caret, 0};
    }
    field->window = window;
    std::lock_guard lock(mutex_);
    target.focusedWindow = window;
    target.focusKind = Focus::Kind::element;
    target.focused = field;
    return field;
}

// Takes the mutex, so the queries call it before they lock anything themselves.
void FakeAccessibility::count()
{
    std::lock_guard lock(mutex_);
    ++reads_;
}

const FakeAccessibility::App* FakeAccessibility::appOf(const platform::AccessibleRef& root) const
{
    std::lock_guard lock(mutex_);
    for (const auto& [pid, app] : apps_) {
        // Compares pointers: only the very root that was handed out finds its application.
        if (app.root == root) {
            return &app;
        }
    }
    return nullptr;
}

bool FakeAccessibility::isProcessTrusted()
{
    return trusted;
}

platform::AccessibleRef FakeAccessibility::applicationElement(qint64 pid)
{
    count();
    if (absentPids.contains(pid)) {
        return {};
    }
    // A pid that the test never set up gets a default application here, with one window and no
    // focus.
    return app(pid).root;
}

void FakeAccessibility::setManualAccessibility(const platform::AccessibleRef& application)
{
    std::lock_guard lock(mutex_);
    // Not counted as a read. An application asked twice is listed twice, and an unknown root
    // leaves no trace.
    for (const auto& [pid, app] : apps_) {
        if (application && app.root == application) {
            manualPids_ << pid;
        }
    }
}

std::optional<int> FakeAccessibility::windowCount(const platform::AccessibleRef& application)
{
    count();
    const App* app = appOf(application);
    return app ? app->windowCount : std::nullopt;
}

platform::AccessibleRef FakeAccessibility::focusedWindow(const platform::AccessibleRef& application)
{
    count();
    const App* app = appOf(application);
    return app ? app->focusedWindow : nullptr;
}

platform::Accessibility::Focus FakeAccessibility::focusedElement(const platform::AccessibleRef& application)
{
    count();
    const App* app = appOf(application);
    if (!app) {
        // An unknown application is a failed query, unlike a known one where nothing has the
        // focus.
        return {Focus::Kind::failed, {}};
    }
    // The node is given out only for the element kind, so a test can change focusKind alone and
    // leave focused set.
    return {app->focusKind, app->focusKind == Focus::Kind::element ? app->focused : nullptr};
}

platform::AccessibleRef FakeAccessibility::windowOf(const platform::AccessibleRef& node)
{
    count();
    const auto n = asNode(node);
    return n ? n->window : nullptr;
}

std::optional<QString> FakeAccessibility::stringAttribute(const platform::AccessibleRef& node, Attribute attribute)
{
    count();
    const auto n = asNode(node);
    if (!n) {
        return std::nullopt;
    }
    const auto found = n->strings.find(attribute);
    if (found == n->strings.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<platform::Accessibility::Range> FakeAccessibility::selectedRange(const platform::AccessibleRef& node)
{
    count();
    const auto n = asNode(node);
    return n ? n->selectedRange : std::nullopt;
}

std::optional<QString> FakeAccessibility::stringForRange(const platform::AccessibleRef& node, Range range)
{
    count();
    {
        // Recorded before the node is looked at, so requests that get no answer are listed too.
        // The scripted answer is the same for every range.
        std::lock_guard lock(mutex_);
        rangeRequests_ << range;
    }
    const auto n = asNode(node);
    return n ? n->rangeAnswer : std::nullopt;
}

QList<qint64> FakeAccessibility::manualAccessibilityPids() const
{
    std::lock_guard lock(mutex_);
    return manualPids_;
}

QList<platform::Accessibility::Range> FakeAccessibility::rangeRequests() const
{
    std::lock_guard lock(mutex_);
    return rangeRequests_;
}

int FakeAccessibility::reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}
