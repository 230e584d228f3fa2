#pragma once

#include <QString>

#include <optional>

namespace platform {
class UserDefaults;
}

// The look of the listening window; `none` shows no window at all.
enum class RecordingWindowStyle { classic, mini, siriWave, orb, none };

// "classic", "mini", "siriWave", "orb", "none".
QString recordingWindowStyleRawValue(RecordingWindowStyle style);
// One of the five raw values gives its style; any other text gives none.
std::optional<RecordingWindowStyle> recordingWindowStyleFromRawValue(const QString& raw);
// Stores the raw value under "kib.recordingWindowStyle".
void saveRecordingWindowStyle(platform::UserDefaults& defaults, RecordingWindowStyle style);
