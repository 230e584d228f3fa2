/*
 * Makes a RecordedApp from two raw texts, each trimmed on its own, so one field can be absent
 * while the other is kept.
 */
#include "core/RecordedApp.h"

namespace {

std::optional<QString> trimmedOrNone(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

}  // namespace

RecordedApp RecordedApp::fromRaw(const QString& name, const QString& bundleID)
{
    return RecordedApp{trimmedOrNone(name), trimmedOrNone(bundleID)};
}
