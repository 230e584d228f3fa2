/*
 * Reads the GNOME interface schema to tell whether the desktop has animations turned off; a
 * missing schema source, schema or key counts as motion allowed.
 */
#include "platform/linux/X11FloatingPanels.h"

#include <gio/gio.h>

#include "platform/linux/GObjectPtr.h"

namespace platform::linux_ {

namespace {

struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};

}  // namespace

bool DesktopMotionPreference::reduceMotion() const
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return false;
    }
    const std::unique_ptr<GSettingsSchema, SchemaUnref> schema(
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE));
    // GSettings aborts the process on an unknown schema or key, so both are checked before the
    // settings object is made and read.
    if (!schema || !g_settings_schema_has_key(schema.get(), "enable-animations")) {
        return false;
    }
    const GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
    return !g_settings_get_boolean(settings.get(), "enable-animations");
}

}  // namespace platform::linux_
