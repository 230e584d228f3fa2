#pragma once

#include <QByteArray>
#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

typedef struct _XDisplay Display;

namespace platform::linux_ {

// Replies and errors of xcb are malloc'ed and freed by the caller.
struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;

// The X connection of this process's Qt application and small property helpers shared by the
// X11 implementations. Main thread only.
class X11Session {
public:
    // None when the application does not run on X11.
    static std::optional<X11Session> current();

    xcb_connection_t* connection() const { return connection_; }
    Display* display() const { return display_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) const;
    // The first 32-bit value of a window property, e.g. a window or a cardinal.
    std::optional<quint32> cardinal(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    std::vector<quint32> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const;
    // The raw bytes of a string property.
    std::optional<QByteArray> bytes(xcb_window_t window, xcb_atom_t property) const;
    // Adds event kinds to what this client selects on a window, keeping what Qt selected.
    void addEventMask(xcb_window_t window, quint32 mask) const;

private:
    X11Session(xcb_connection_t* connection, Display* display, xcb_window_t root)
        : connection_(connection), display_(display), root_(root)
    {
    }

    xcb_connection_t* connection_;
    Display* display_;
    xcb_window_t root_;
};

}  // namespace platform::linux_
