#include "platform/linux/X11FloatingPanels.h"

#include "platform/linux/X11Session.h"

#include <QByteArray>
#include <QWidget>

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace platform::linux_ {

bool X11FloatingPanels::translucencyAvailable() const
{
    const auto session = X11Session::current();
    if (!session) {
        return false;
    }
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(session->display()));
    const xcb_atom_t atom = session->atom(selection.constData());
    if (atom == XCB_ATOM_NONE) {
        return false;
    }
    xcb_connection_t* c = session->connection();
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void X11FloatingPanels::prepareToShow(QWidget& window)
{
    const auto session = X11Session::current();
    if (!session || !window.isWindow()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_connection_t* c = session->connection();
    const xcb_atom_t atomType = XCB_ATOM_ATOM;

    // Window managers read the type when the window maps: a notification is kept above, is not
    // decorated and is not given the focus; a utility window is the fallback Qt uses for tools.
    const std::vector<xcb_atom_t> types{session->atom("_NET_WM_WINDOW_TYPE_NOTIFICATION"),
                                        session->atom("_NET_WM_WINDOW_TYPE_UTILITY")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, session->atom("_NET_WM_WINDOW_TYPE"), atomType, 32,
                        static_cast<uint32_t>(types.size()), types.data());

    // Merged into what the window holds: Qt writes its own states (above, stays on top) into
    // the same property when it maps the window, keeping the ones it does not manage.
    const xcb_atom_t stateProperty = session->atom("_NET_WM_STATE");
    std::vector<quint32> states = session->cardinals(id, stateProperty, atomType);
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t state = session->atom(name);
        if (std::find(states.begin(), states.end(), state) == states.end()) {
            states.push_back(state);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, stateProperty, atomType, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    // On every workspace.
    const quint32 allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, session->atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

}  // namespace platform::linux_
