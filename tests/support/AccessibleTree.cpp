/*
 * Reads and operates another process's user interface through the AT-SPI accessibility bus.
 * forEachWindow finds the application by process id and lends its windows to a visitor; windowsOf
 * uses it to copy each window into a tree of AccessibleElement values, and press uses it to
 * trigger an action on the live objects. The copies hold no connection to the application, so
 * searching them is cheap but shows only the moment of reading. Waiting is done by polling, with
 * Qt events processed in between.
 */
#include "AccessibleTree.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <atspi/atspi.h>

#include <functional>

namespace {

// Owns the error of the latest GLib call, so one holder can serve a whole series of calls.
struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder()
    {
        if (error) {
            g_error_free(error);
        }
    }
    GError** out()
    {
        // GLib expects the pointer it gets to hold no earlier error, so the last one is freed and
        // cleared before the address is handed out again.
        if (error) {
            g_error_free(error);
            error = nullptr;
        }
        return &error;
    }
};

// Takes ownership of the text and frees it. Null, which a failing call returns, becomes an empty
// QString, so callers need no check.
QString takeString(gchar* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

bool ensureAtspi()
{
    // A static local runs the setup once, on first use. The answer is kept, so a bus that was
    // absent then is not tried again.
    static const bool ready = [] {
        atspi_init();
        // Both limits are in milliseconds, so an application that hangs delays a call but does not
        // block it forever.
        atspi_set_timeout(2000, 5000);
        return atspi_get_a11y_bus() != nullptr;
    }();
    return ready;
}

// Copies the node and what lies below it. A call that fails leaves its field at the default and
// reading goes on, since the application may change its interface meanwhile.
AccessibleElement read(AtspiAccessible* node, int depth)
{
    AccessibleElement element;
    GErrorHolder error;
    element.role = takeString(atspi_accessible_get_role_name(node, error.out()));
    element.name = takeString(atspi_accessible_get_name(node, error.out()));
    element.description = takeString(atspi_accessible_get_description(node, error.out()));
    if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
        if (AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, error.out())) {
            element.extents = QRect(rect->x, rect->y, rect->width, rect->height);
            g_free(rect);
        }
        g_object_unref(component);
    }
    if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
        const gint length = atspi_text_get_character_count(text, error.out());
        // A failed count is not positive either, so the text is asked for only when there is some.
        if (length > 0) {
            element.text = takeString(atspi_text_get_text(text, 0, length, error.out()));
        }
        g_object_unref(text);
    }
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        element.enabled = atspi_state_set_contains(states, ATSPI_STATE_ENABLED);
        element.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
        element.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
        g_object_unref(states);
    }
    // The root has depth 0, so nodes down to depth 41 are read but the last of them without
    // children. This ends the recursion even if a tree refers back to itself.
    if (depth > 40) {
        return element;
    }
    const gint count = atspi_accessible_get_child_count(node, error.out());
    for (gint i = 0; i < count; ++i) {
        // The index may be out of date by now; a child that has gone is passed over. Each child
        // received carries a reference that has to be given back.
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, error.out())) {
            element.children.append(read(child, depth + 1));
            g_object_unref(child);
        }
    }
    return element;
}

// Visits the application's top-level windows; stops when the visitor says so.
bool forEachWindow(qint64 pid, const std::function<bool(AtspiAccessible*)>& visit)
{
    // Returns true only if a visitor stopped the walk. No bus, no such process and a visitor that
    // wanted everything all give false.
    if (!ensureAtspi()) {
        return false;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) {
        return false;
    }
    GErrorHolder error;
    bool stopped = false;
    const gint apps = atspi_accessible_get_child_count(desktop, error.out());
    for (gint i = 0; i < apps && !stopped; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, error.out());
        if (!app) {
            continue;
        }
        if (atspi_accessible_get_process_id(app, error.out()) == static_cast<guint>(pid)) {
            // Names and states are read as they are now: an application need not announce
            // every change (a picker's current row) that a cached copy would miss.
            atspi_accessible_clear_cache(app);
            const gint windows = atspi_accessible_get_child_count(app, error.out());
            for (gint w = 0; w < windows && !stopped; ++w) {
                if (AtspiAccessible* window = atspi_accessible_get_child_at_index(app, w, error.out())) {
                    // The window is only lent: its reference is dropped right after the visit, so
                    // a visitor must copy what it wants to keep.
                    stopped = visit(window);
                    g_object_unref(window);
                }
            }
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return stopped;
}

// Waits at least the given time in steps of about 10 ms. Events are handled in between, so timers
// and signals in this process keep working.
void pause(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
}

// Searches depth first and triggers the first action of a node whose role and name both match
// exactly.
bool pressIn(AtspiAccessible* node, const QString& role, const QString& name)
{
    GErrorHolder error;
    const QString ownRole = takeString(atspi_accessible_get_role_name(node, error.out()));
    const QString ownName = takeString(atspi_accessible_get_name(node, error.out()));
    if (ownRole == role && ownName == name) {
        AtspiAction* action = atspi_accessible_get_action_iface(node);
        // A match without actions is not searched further, but the false lets the caller go on
        // with its siblings.
        if (!action) {
            return false;
        }
        const bool done = atspi_action_do_action(action, 0, error.out());
        g_object_unref(action);
        return done;
    }
    const gint count = atspi_accessible_get_child_count(node, error.out());
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, error.out());
        if (!child) {
            continue;
        }
        const bool done = pressIn(child, role, name);
        g_object_unref(child);
        if (done) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Lists each child before its own children as "role|name", without indentation. The element itself
// is left out, as in find and namesOf.
QStringList AccessibleElement::describe() const
{
    QStringList lines;
    for (const AccessibleElement& child : children) {
        lines << child.role + u'|' + child.name;
        lines << child.describe();
    }
    return lines;
}

// An empty role accepts any role, but an empty name finds only elements without a name. The
// pointer leads into this tree and is valid only while the tree lives unchanged.
const AccessibleElement* AccessibleElement::find(const QString& wantedRole, const QString& wantedName) const
{
    for (const AccessibleElement& child : children) {
        if ((wantedRole.isEmpty() || child.role == wantedRole) && child.name == wantedName) {
            return &child;
        }
        if (const AccessibleElement* found = child.find(wantedRole, wantedName)) {
            return found;
        }
    }
    return nullptr;
}

QStringList AccessibleElement::namesOf(const QString& wantedRole) const
{
    QStringList names;
    for (const AccessibleElement& child : children) {
        if (child.role == wantedRole) {
            names << child.name;
        }
        names << child.namesOf(wantedRole);
    }
    return names;
}

namespace accessibletree {

// Looks at least once, even with a timeout of 0. Success means that a window of that name exists,
// or any window if the name is empty, and the result then holds the other windows of the process
// too.
std::optional<QList<AccessibleElement>> windowsOf(qint64 pid, const QString& windowName, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QList<AccessibleElement> windows;
        bool named = windowName.isEmpty();
        forEachWindow(pid, [&](AtspiAccessible* window) {
            windows.append(read(window, 0));
            named = named || windows.last().name == windowName;
            // False keeps the walk going, so windows after the named one are read as well.
            return false;
        });
        if (!windows.isEmpty() && named) {
            return windows;
        }
        pause(200);
    } while (waited.elapsed() < timeoutMs);
    return std::nullopt;
}

std::optional<AccessibleElement> window(qint64 pid, const QString& windowName, int timeoutMs)
{
    const auto windows = windowsOf(pid, windowName, timeoutMs);
    if (!windows) {
        return std::nullopt;
    }
    // Here an empty name is compared like any other: it gives a window only if one really has no
    // name.
    for (const AccessibleElement& candidate : *windows) {
        if (candidate.name == windowName) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Tries once without waiting, so the window must already be there. If several have the name, the
// next is tried when the press in one fails.
bool press(qint64 pid, const QString& windowName, const QString& role, const QString& name)
{
    return forEachWindow(pid, [&](AtspiAccessible* window) {
        GErrorHolder error;
        if (takeString(atspi_accessible_get_name(window, error.out())) != windowName) {
            return false;
        }
        return pressIn(window, role, name);
    });
}

// Clicks where the element was when it was read. If the window has moved since, the tree must be
// read again first.
bool click(const AccessibleElement& element)
{
    // Without an area there is no middle to click, as when the extents could not be read.
    if (element.extents.isEmpty()) {
        return false;
    }
    const QPoint middle = element.extents.center();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(middle.x()),
                                              QString::number(middle.y()), QStringLiteral("click"), QStringLiteral("1")});
    // The wait also fails if the program could not be started or takes over ten seconds; the exit
    // status and code are looked at only after it has ended.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool holdsSoon(const std::function<bool()>& check, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The check runs before the clock is looked at, so it gets one try even with a timeout of 0,
    // and one more after the last pause.
    while (!check()) {
        if (waited.elapsed() >= timeoutMs) {
            return false;
        }
        pause(100);
    }
    return true;
}

}  // namespace accessibletree
