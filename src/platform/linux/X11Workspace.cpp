/*
 * Finds out which applications own the windows on the screen, reports when the active one changes,
 * and brings one to the front. Windows are found through properties that the window manager keeps
 * on the root, with the window tree and the input focus as fallbacks. Whatever the source, a
 * client window is turned into an application in one place, so the pid from a listing can later be
 * matched when activating.
 */
#include "platform/linux/X11Workspace.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace platform::linux_ {

namespace {

// WM_CLASS holds the instance name and the class name, each ended by a zero byte.
std::optional<QString> classOf(const QByteArray& wmClass)
{
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty part, so the class is at index 1.
    // The instance name is used only when the class is missing or empty.
    const QList<QByteArray> parts = wmClass.split('\0');
    if (parts.size() >= 2 && !parts[1].isEmpty()) {
        return QString::fromLocal8Bit(parts[1]);
    }
    if (!parts.isEmpty() && !parts[0].isEmpty()) {
        return QString::fromLocal8Bit(parts[0]);
    }
    return std::nullopt;
}

std::optional<QString> executableOf(qint64 pid)
{
    // Windows without a known process carry a negative id, which has no entry under /proc.
    if (pid <= 0) {
        return std::nullopt;
    }
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    // The target is empty when the process has ended or its link may not be read.
    return target.isEmpty() ? std::nullopt : std::optional(target);
}

}  // namespace

X11Workspace::X11Workspace() : session_(X11Session::current())
{
    if (!session_) {
        return;
    }
    // Interning costs a round trip each, and an atom stays valid as long as the server runs, so
    // these are looked up once.
    activeWindow_ = session_->atom("_NET_ACTIVE_WINDOW");
    wmPid_ = session_->atom("_NET_WM_PID");
    clientList_ = session_->atom("_NET_CLIENT_LIST");
    supportingCheck_ = session_->atom("_NET_SUPPORTING_WM_CHECK");
}

X11Workspace::~X11Workspace()
{
    // qGuiApp is null once the application object is gone, and there is then no filter list to
    // leave.
    if (filtering_ && qGuiApp) {
        qGuiApp->removeNativeEventFilter(this);
    }
}

qint64 X11Workspace::currentPid() const
{
    return QCoreApplication::applicationPid();
}

std::optional<QString> X11Workspace::currentBundleIdentifier() const
{
    // Qt writes the application name as the class part of WM_CLASS of this process's windows.
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::nullopt : std::optional(name);
}

bool X11Workspace::hasWindowManager() const
{
    // A missing property and a zero window both count as no window manager.
    return session_ && session_->cardinal(session_->root(), supportingCheck_, XCB_ATOM_WINDOW).value_or(0) != 0;
}

// Climbs from a window to the nearest one with WM_CLASS, since the focus may sit on an inner
// child. If it reaches a child of the root without finding one, it looks one level down for the
// client inside a frame. The result is none if that fails too, or if a window vanishes on the way.
xcb_window_t X11Workspace::clientWindow(xcb_window_t window) const
{
    xcb_connection_t* c = session_->connection();
    // The limit of 16 levels bounds the number of round trips. The root itself is never accepted
    // as a client.
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE && window != session_->root(); ++depth) {
        if (session_->bytes(window, XCB_ATOM_WM_CLASS)) {
            return window;
        }
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree) {
            return XCB_WINDOW_NONE;
        }
        if (tree->parent != session_->root()) {
            window = tree->parent;
            continue;
        }
        // A frame of the window manager: the client is one of its children.
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            if (session_->bytes(children[i], XCB_ATOM_WM_CLASS)) {
                return children[i];
            }
        }
        return XCB_WINDOW_NONE;
    }
    return XCB_WINDOW_NONE;
}

std::optional<RunningApplication> X11Workspace::applicationOf(xcb_window_t client) const
{
    if (client == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    RunningApplication app;
    // The negated window id can't collide with a real pid: window 0x1400003 becomes -20971523. It
    // also keeps two such windows apart when applications are told apart by pid.
    const auto pid = session_->cardinal(client, wmPid_, XCB_ATOM_CARDINAL);
    // A window that names no process still needs an identity of its own.
    app.pid = pid && *pid > 0 ? static_cast<qint64>(*pid) : -static_cast<qint64>(client);
    if (const auto wmClass = session_->bytes(client, XCB_ATOM_WM_CLASS)) {
        app.bundleIdentifier = classOf(*wmClass);
        app.localizedName = app.bundleIdentifier;
    }
    app.executablePath = executableOf(app.pid);
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    if (!session_) {
        return std::nullopt;
    }
    xcb_window_t window = XCB_WINDOW_NONE;
    if (hasWindowManager()) {
        window = session_->cardinal(session_->root(), activeWindow_, XCB_ATOM_WINDOW).value_or(XCB_WINDOW_NONE);
    }
    // Also reached when a window manager runs but names no active window.
    if (window == XCB_WINDOW_NONE) {
        xcb_connection_t* c = session_->connection();
        XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        // None (0) and PointerRoot (1) name no window.
        if (focus && focus->focus > 1) {
            window = focus->focus;
        }
    }
    return applicationOf(clientWindow(window));
}

std::vector<xcb_window_t> X11Workspace::topLevelClients() const
{
    // The root's list is taken as it stands whenever it has entries, without asking whether a
    // window manager is running.
    const auto listed = session_->cardinals(session_->root(), clientList_, XCB_ATOM_WINDOW);
    if (!listed.empty()) {
        return {listed.begin(), listed.end()};
    }
    // No window manager: the mapped children of the root are the top-level windows.
    std::vector<xcb_window_t> clients;
    xcb_connection_t* c = session_->connection();
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, session_->root()), nullptr));
    if (!tree) {
        return clients;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        // WM_CLASS is required here because unmanaged helper windows can also be children of the
        // root.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            session_->bytes(children[i], XCB_ATOM_WM_CLASS)) {
            clients.push_back(children[i]);
        }
    }
    return clients;
}

QList<RunningApplication> X11Workspace::runningApplications()
{
    QList<RunningApplication> apps;
    if (!session_) {
        return apps;
    }
    QSet<qint64> seen;
    for (xcb_window_t client : topLevelClients()) {
        auto app = applicationOf(client);
        // An application with several windows is listed once, described by the first of them.
        if (app && !seen.contains(app->pid)) {
            seen.insert(app->pid);
            apps << *app;
        }
    }
    return apps;
}

void X11Workspace::observeActivations(ActivationHandler handler)
{
    if (!session_) {
        return;
    }
    // A later call replaces the handler, while the event selection and the filter are set up only
    // the first time.
    handler_ = std::move(handler);
    if (!filtering_) {
        // The server sends property changes only to clients that selected them on that window.
        session_->addEventMask(session_->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
        qGuiApp->installNativeEventFilter(this);
        filtering_ = true;
    }
}

bool X11Workspace::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !handler_) {
        return false;
    }
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) {
        return false;
    }
    auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
    // The root carries many other properties, and their changes are dropped before any round trip
    // is made.
    if (property->window != session_->root() || property->atom != activeWindow_) {
        return false;
    }
    // The event says only that the property changed, so the new value has to be fetched. When no
    // window is active the handler isn't called.
    const auto window = session_->cardinal(session_->root(), activeWindow_, XCB_ATOM_WINDOW);
    if (const auto app = applicationOf(clientWindow(window.value_or(XCB_WINDOW_NONE)))) {
        handler_(*app);
    }
    return false;  // Qt follows the active window too
}

bool X11Workspace::activate(const RunningApplication& application)
{
    if (!session_) {
        return false;
    }
    xcb_window_t target = XCB_WINDOW_NONE;
    for (xcb_window_t client : topLevelClients()) {
        const auto app = applicationOf(client);
        // Matching by pid covers the negative ids as well, as both sides come from the same
        // derivation. The first matching window in the list is the one activated.
        if (app && app->pid == application.pid) {
            target = client;
            break;
        }
    }
    if (target == XCB_WINDOW_NONE) {
        return false;
    }
    xcb_connection_t* c = session_->connection();
    if (hasWindowManager()) {
        // Source 2 (a pager): the request comes from the user's own action, so the window
        // manager's focus-stealing prevention lets it through.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = target;
        message.type = activeWindow_;
        message.data.data32[0] = 2;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, session_->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // With no window manager to ask, the window is raised and given the focus directly. PARENT
        // passes the focus to the parent if the window later becomes unviewable.
        const quint32 above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, target, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    }
    xcb_flush(c);
    // True means that the request was sent, not that the window has become active.
    return true;
}

}  // namespace platform::linux_
