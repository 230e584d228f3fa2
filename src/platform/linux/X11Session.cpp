/*
 * Borrows the X connection that Qt holds and turns property requests into plain values. The
 * readers send a request and block until its reply arrives, and a failed or unsuitable reply
 * becomes an empty result instead of an error. Callers intern an atom first and then pass it to
 * the readers.
 */
#include "platform/linux/X11Session.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>

namespace platform::linux_ {

std::optional<X11Session> X11Session::current()
{
    auto* app = qGuiApp;
    if (!app) {
        return std::nullopt;
    }
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    // Qt hands out no X11 interface when it runs on another platform, such as Wayland.
    if (!x11 || !x11->connection() || !x11->display()) {
        return std::nullopt;
    }
    Display* display = x11->display();
    return X11Session(x11->connection(), display, static_cast<xcb_window_t>(DefaultRootWindow(display)));
}

xcb_atom_t X11Session::atom(const char* name) const
{
    // The 0 lets the server create an unknown name, so a none atom means that the request failed,
    // not that the name is new.
    const auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(qstrlen(name)), name);
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection_, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<quint32> X11Session::cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    std::vector<quint32> values;
    if (window == XCB_WINDOW_NONE || property == XCB_ATOM_NONE) {
        return values;
    }
    // The length is in 32-bit units, so at most 4096 values are read and a longer list is cut
    // there.
    const auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 4096);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    // A property that doesn't exist comes back with format 0, and one of another type comes back
    // without its data.
    if (!reply || reply->format != 32 || reply->type != type) {
        return values;
    }
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes hold 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    values.assign(data, data + count);
    return values;
}

std::optional<quint32> X11Session::cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const
{
    const auto values = cardinals(window, property, type);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

std::optional<QByteArray> X11Session::bytes(xcb_window_t window, xcb_atom_t property) const
{
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const auto cookie = xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection_, cookie, nullptr));
    // A property that exists but is empty passes this test and gives an empty array, not nullopt.
    if (!reply || reply->format != 8 || reply->type == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

void X11Session::addEventMask(xcb_window_t window, quint32 mask) const
{
    const auto cookie = xcb_get_window_attributes(connection_, window);
    XcbReply<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(connection_, cookie, nullptr));
    const quint32 current = reply ? reply->your_event_mask : 0;
    const quint32 wanted = current | mask;
    // The server replaces this client's whole mask for the window, hence the merge with the
    // current one.
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &wanted);
    xcb_flush(connection_);
}

}  // namespace platform::linux_
