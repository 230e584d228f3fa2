#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace platform {
class UserDefaults;
}

// The application's own cue sounds, in picker and preload order; the raw value is the case name.
enum class KibCue { whoosh, breath, pop, droplet, marimba, glass, tick, pulse, deep, chime, classic };

QString kibCueRawValue(KibCue cue);
std::optional<KibCue> kibCueFromRawValue(const QString& raw);
// Every cue, in picker and preload order.
const std::array<KibCue, 11>& allKibCues();
// "Whoosh", "Soft Chime", ...
QString kibCueTitle(KibCue cue);
// The sound file's name without its extension ("wav"): the raw value and "-start" or "-stop";
// classic's are "listen-start" and "listen-stop".
QString kibCueSoundFileName(KibCue cue, bool finish);
// The playback volume (0 to 1) of the cue's start or stop sound.
float kibCueVolume(KibCue cue, bool finish);

// A start or stop sound: one of ours, a named system sound, or silence.
class CueChoice {
public:
    enum class Kind { none, kib, system };

    CueChoice() = default;  // none
    static CueChoice none() { return {}; }
    static CueChoice kib(KibCue cue) { return CueChoice(Kind::kib, cue, {}); }
    static CueChoice system(QString name) { return CueChoice(Kind::system, KibCue::whoosh, std::move(name)); }

    Kind kind() const { return kind_; }
    KibCue cue() const { return cue_; }
    const QString& systemName() const { return systemName_; }

    // "kib:" and the cue's raw value, "system:" and the name, or "none".
    QString storageString() const;
    // What the pickers show: the cue's title, the system sound's name, or "None".
    QString title() const;
    // The stored form back; none when the text is not recognised.
    static std::optional<CueChoice> parse(const QString& text);

    friend bool operator==(const CueChoice& a, const CueChoice& b)
    {
        return a.storageString() == b.storageString();
    }
    friend size_t qHash(const CueChoice& choice, size_t seed = 0) { return qHash(choice.storageString(), seed); }

private:
    CueChoice(Kind kind, KibCue cue, QString name) : kind_(kind), cue_(cue), systemName_(std::move(name)) {}

    Kind kind_ = Kind::none;
    KibCue cue_ = KibCue::whoosh;
    QString systemName_;
};

// The choices of the sound pickers: the eleven cues in order, then none.
QList<CueChoice> cueChoices();

// The older single cue setting: "kib.cuePreset" when it parses; silence when "kib.cueSounds" is
// stored false; otherwise whoosh.
CueChoice legacyCueChoice(const platform::UserDefaults& defaults);
// The choice stored under "kib.cueStart" or "kib.cueFinish", falling back to the legacy setting.
CueChoice storedCueChoice(const QString& key, const platform::UserDefaults& defaults);
// Keeps "kib.cueSounds" in step: false exactly when both stored choices are silence.
void migrateCueSoundsFlag(platform::UserDefaults& defaults);
// The sounds on/off switch.
void setCueSoundsEnabled(bool enabled, platform::UserDefaults& defaults);
