#pragma once

// Owners of GLib and GObject memory. Include after any header that needs Qt's "signals"
// macro taken away first (AT-SPI's headers pull in GLib's D-Bus introspection types).

#include <glib-object.h>

#include <memory>

namespace platform::linux_ {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference of a GObject.
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Adds a reference to an object held elsewhere.
template <typename T>
GObjectPtr<T> gobjectRef(T* object)
{
    return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

// Memory that GLib hands over to be freed with g_free (strings, plain structures).
template <typename T>
using GMemoryPtr = std::unique_ptr<T, GFree>;

}  // namespace platform::linux_
