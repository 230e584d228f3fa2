/*
 * Turns window styles into their stored text and back through one table, so both directions agree.
 */
#include "hud/RecordingWindowStyle.h"

#include "core/SettingsKeys.h"

#include "platform/UserDefaults.h"

#include <array>
#include <utility>

namespace {

// The size is part of the type: a new style needs a row here and a larger count, or it is written
// as "classic".
constexpr std::array<std::pair<RecordingWindowStyle, const char*>, 5> kRawValues{{
    {RecordingWindowStyle::classic, "classic"},
    {RecordingWindowStyle::mini, "mini"},
    {RecordingWindowStyle::siriWave, "siriWave"},
    {RecordingWindowStyle::orb, "orb"},
    {RecordingWindowStyle::none, "none"},
}};

}  // namespace

QString recordingWindowStyleRawValue(RecordingWindowStyle style)
{
    for (const auto& [value, raw] : kRawValues) {
        if (value == style) {
            return QString::fromLatin1(raw);
        }
    }
    // Reached only by a value that has no row in the table.
    return QStringLiteral("classic");
}

std::optional<RecordingWindowStyle> recordingWindowStyleFromRawValue(const QString& raw)
{
    for (const auto& [value, text] : kRawValues) {
        // The match is exact and case-sensitive: "Mini" gives none.
        if (raw == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

void saveRecordingWindowStyle(platform::UserDefaults& defaults, RecordingWindowStyle style)
{
    defaults.setString(settings::recordingWindowStyle.name, recordingWindowStyleRawValue(style));
}
