/*
 * Describes the built-in cues through one table and turns sound choices into stored text and back.
 * A stored choice is looked up in steps: its own key, then the older preset, then the on/off flag,
 * and text that does not parse counts as missing. The start and finish keys, the preset and the
 * flag are therefore shared state, where a change to one can alter what a missing other one means.
 */
#include "hud/CueChoice.h"

#include "core/SettingsKeys.h"
#include "platform/UserDefaults.h"

#include <array>

namespace {

struct CueFacts {
    const char* rawValue;
    const char* title;
    float volume;
};

// Rows must follow the order of KibCue: factsOf() uses the enum value as the index, and
// kibCueFromRawValue() turns an index back into a cue. Pop has value 2 and so must be the third
// row.
constexpr std::array<CueFacts, 11> kCues{{
    {"whoosh", "Whoosh", 0.65f},
    {"breath", "Breath", 0.58f},
    {"pop", "Pop", 0.62f},
    {"droplet", "Droplet", 0.62f},
    {"marimba", "Marimba", 0.62f},
    {"glass", "Glass", 0.62f},
    {"tick", "Tick", 0.5f},
    {"pulse", "Pulse", 0.58f},
    {"deep", "Deep", 0.7f},
    {"chime", "Soft Chime", 0.7f},
    {"classic", "Classic", 0.75f},
}};
// Classic is the one cue whose stop sound is quieter than its start.
constexpr float kClassicStopVolume = 0.7f;

const CueFacts& factsOf(KibCue cue)
{
    return kCues.at(static_cast<size_t>(cue));
}

const QString kStartKey = settings::cueStart.name;
const QString kFinishKey = settings::cueFinish.name;
const QString kPresetKey = settings::cuePreset.name;
const QString kFlagKey = settings::cueSounds.name;

bool bothStoredChoicesSilent(const platform::UserDefaults& defaults)
{
    // Missing keys count too, through the fallback: with no keys and no preset stored and the flag
    // false, both come out as none.
    return storedCueChoice(kStartKey, defaults).kind() == CueChoice::Kind::none
        && storedCueChoice(kFinishKey, defaults).kind() == CueChoice::Kind::none;
}

}  // namespace

QString kibCueRawValue(KibCue cue)
{
    return QString::fromLatin1(factsOf(cue).rawValue);
}

std::optional<KibCue> kibCueFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < kCues.size(); ++i) {
        if (raw == QLatin1String(kCues[i].rawValue)) {
            return static_cast<KibCue>(i);
        }
    }
    return std::nullopt;
}

const std::array<KibCue, 11>& allKibCues()
{
    static const std::array<KibCue, 11> cues = [] {
        std::array<KibCue, 11> all{};
        for (size_t i = 0; i < all.size(); ++i) {
            all[i] = static_cast<KibCue>(i);
        }
        return all;
    }();
    return cues;
}

QString kibCueTitle(KibCue cue)
{
    return QString::fromLatin1(factsOf(cue).title);
}

QString kibCueSoundFileName(KibCue cue, bool finish)
{
    const QString stem = cue == KibCue::classic ? QStringLiteral("listen") : kibCueRawValue(cue);
    return stem + (finish ? QStringLiteral("-stop") : QStringLiteral("-start"));
}

float kibCueVolume(KibCue cue, bool finish)
{
    return cue == KibCue::classic && finish ? kClassicStopVolume : factsOf(cue).volume;
}

QList<CueChoice> cueChoices()
{
    QList<CueChoice> choices;
    for (const KibCue cue : allKibCues()) {
        choices.append(CueChoice::kib(cue));
    }
    choices.append(CueChoice::none());
    return choices;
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

QString CueChoice::title() const
{
    switch (kind_) {
    case Kind::kib:
        return kibCueTitle(cue_);
    case Kind::system:
        return systemName_;
    case Kind::none:
        break;
    }
    return QStringLiteral("None");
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
    // A bare cue name is accepted as well: "pop" parses like "kib:pop" and is written back in the
    // longer form.
    if (const auto cue = kibCueFromRawValue(text)) {
        return CueChoice::kib(*cue);
    }
    return std::nullopt;
}

CueChoice legacyCueChoice(const platform::UserDefaults& defaults)
{
    // A preset that parses overrides the flag: "glass" with the flag false still gives Glass.
    if (const auto preset = defaults.stringValue(kPresetKey)) {
        if (const auto choice = CueChoice::parse(*preset)) {
            return *choice;
        }
    }
    if (!defaults.value(settings::cueSounds)) {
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
    // The choices are read while the old flag is still in place, since the fallback may depend on
    // it.
    defaults.setBool(kFlagKey, !bothStoredChoicesSilent(defaults));
}

void setCueSoundsEnabled(bool enabled, platform::UserDefaults& defaults)
{
    // Written first because the fallback reads it: when the three sound keys are missing and the
    // flag was false, the check below already sees whoosh and has nothing to remove.
    defaults.setBool(kFlagKey, enabled);
    if (!enabled) {
        // The preset is silenced too, because the fallback tries it before the flag.
        for (const QString& key : {kStartKey, kFinishKey, kPresetKey}) {
            defaults.setString(key, QStringLiteral("none"));
        }
        return;
    }
    // Dropping the three keys lets the fallback give whoosh for both sounds. If just one is
    // silent, the stored choices stay: start none with finish pop is left alone.
    if (bothStoredChoicesSilent(defaults)) {
        for (const QString& key : {kStartKey, kFinishKey, kPresetKey}) {
            defaults.remove(key);
        }
    }
}
