#include "hud/CueChoice.h"

#include "platform/UserDefaults.h"

#include <array>

namespace {

constexpr std::array<const char*, 11> kCueNames{
    "whoosh", "breath", "pop", "droplet", "marimba", "glass", "tick", "pulse", "deep", "chime", "classic"};

const QString kStartKey = QStringLiteral("kib.cueStart");
const QString kFinishKey = QStringLiteral("kib.cueFinish");
const QString kPresetKey = QStringLiteral("kib.cuePreset");
const QString kFlagKey = QStringLiteral("kib.cueSounds");

bool bothStoredChoicesSilent(const platform::UserDefaults& defaults)
{
    return storedCueChoice(kStartKey, defaults).kind() == CueChoice::Kind::none
        && storedCueChoice(kFinishKey, defaults).kind() == CueChoice::Kind::none;
}

}  // namespace

QString kibCueRawValue(KibCue cue)
{
    return QString::fromLatin1(kCueNames.at(static_cast<size_t>(cue)));
}

std::optional<KibCue> kibCueFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kCueNames.size(); ++i) {
        if (raw == QLatin1String(kCueNames[i])) {
            return static_cast<KibCue>(i);
        }
    }
    return std::nullopt;
}

QString CueChoice::storageString() const
{
    switch (kind_) {
    case Kind::kib:
        return QStringLiteral("kib:") + kibCueRawValue(cue_);
    case Kind::system:
        return QStringLiteral("system:") + systemName_;
    case Kind::none:
        break;
    }
    return QStringLiteral("none");
}

std::optional<CueChoice> CueChoice::parse(const QString& text)
{
    if (text == QLatin1String("none")) {
        return CueChoice::none();
    }
    if (text.startsWith(QLatin1String("kib:"))) {
        const auto cue = kibCueFromRawValue(text.mid(4));
        return cue ? std::optional(CueChoice::kib(*cue)) : std::nullopt;
    }
    if (text.startsWith(QLatin1String("system:"))) {
        const QString name = text.mid(7);
        return name.isEmpty() ? std::nullopt : std::optional(CueChoice::system(name));
    }
    if (const auto cue = kibCueFromRawValue(text)) {
        return CueChoice::kib(*cue);
    }
    return std::nullopt;
}

CueChoice legacyCueChoice(const platform::UserDefaults& defaults)
{
    if (const auto preset = defaults.stringValue(kPresetKey)) {
        if (const auto choice = CueChoice::parse(*preset)) {
            return *choice;
        }
    }
    if (defaults.contains(kFlagKey) && !defaults.boolValue(kFlagKey)) {
        return CueChoice::none();
    }
    return CueChoice::kib(KibCue::whoosh);
}

CueChoice storedCueChoice(const QString& key, const platform::UserDefaults& defaults)
{
    if (const auto text = defaults.stringValue(key)) {
        if (const auto choice = CueChoice::parse(*text)) {
            return *choice;
        }
    }
    return legacyCueChoice(defaults);
}

void migrateCueSoundsFlag(platform::UserDefaults& defaults)
{
    defaults.setBool(kFlagKey, !bothStoredChoicesSilent(defaults));
}

void setCueSoundsEnabled(bool enabled, platform::UserDefaults& defaults)
{
    defaults.setBool(kFlagKey, enabled);
    if (!enabled) {
        for (const QString& key : {kStartKey, kFinishKey, kPresetKey}) {
            defaults.setString(key, QStringLiteral("none"));
        }
        return;
    }
    if (bothStoredChoicesSilent(defaults)) {
        for (const QString& key : {kStartKey, kFinishKey, kPresetKey}) {
            defaults.remove(key);
        }
    }
}
