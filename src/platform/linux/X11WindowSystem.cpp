/*
 * Asks the window manager to move a window to the desktop being viewed. It first reads from the
 * root window whether such requests are supported and which desktop is current, and sends nothing
 * if either answer is missing.
 */
#include "platform/linux/X11WindowSystem.h"

#include "platform/linux/X11Session.h"

#include <algorithm>

namespace platform::linux_ {

void X11WindowSystem::moveToCurrentDesktop(quintptr window)
{
    const std::optional<X11Session> session = X11Session::current();
    if (!session || window == 0) {
        return;
    }
    const xcb_atom_t supported = session->atom("_NET_SUPPORTED");
    const xcb_atom_t wmDesktop = session->atom("_NET_WM_DESKTOP");
    const std::vector<quint32> features = session->cardinals(session->root(), supported, XCB_ATOM_ATOM);
    if (std::find(features.begin(), features.end(), wmDesktop) == features.end()) {
        return;
    }
    const std::optional<quint32> current =
        session->cardinal(session->root(), session->atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    if (!current) {
        return;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = wmDesktop;
    message.data.data32[0] = *current;
    message.data.data32[1] = 1;  // a request from the application itself
    // The window manager holds the redirect selection on the root, so this mask is what brings the
    // message to it. The message goes to the root while its window field names the window to move.
    xcb_send_event(session->connection(), 0, session->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(session->connection());
}

}  // namespace platform::linux_
