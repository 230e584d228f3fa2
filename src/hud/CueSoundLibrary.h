#pragma once

#include "hud/CueSounds.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

class CueChoice;
enum class KibCue;

namespace platform {
class FileSystem;
class SoundPlayer;
class UserDefaults;
}  // namespace platform

// The cue sounds of the application and the system's named sounds, read once into memory and
// played from there. One instance for the whole process; main thread only.
class CueSoundLibrary final : public CueSounds {
public:
    struct Services {
        platform::UserDefaults& defaults;
        const platform::FileSystem& files;
        platform::SoundPlayer& player;
        // The application's resources: the cue files lie in its "Sounds" folder or at its top.
        QString resourceFolder;
        // The system's sounds, one file per name.
        QString systemSoundsFolder;
        // The desktop's alert sound.
        std::function<void()> beep = [] {};
    };

    explicit CueSoundLibrary(Services services);

    void preloadCues() override;
    void playStartCue() override;
    void playFinishCue() override;
    void playCue(const CueChoice& choice, bool finish) override;
    QStringList systemSoundNames() const override;
    bool playSystemSound(const QString& name, double volume) override;
    void beep() override { services_.beep(); }

    // The file extensions a system sound may have, in the order they are tried.
    static const QStringList& systemSoundExtensions();
    // A name that could leave the sounds folder ("../x", "a/b", ".hidden") names no sound.
    static bool isSafeSystemSoundName(const QString& name);

private:
    void playStoredCue(const QString& key, bool finish);
    void preloadCue(const CueChoice& choice);
    std::optional<QByteArray> bundleSoundData(const QString& file) const;
    std::optional<QString> systemSoundURL(const QString& name) const;
    std::optional<QByteArray> systemSoundData(const QString& name) const;
    std::optional<QByteArray> cachedBundleSound(const QString& file);
    std::optional<QByteArray> cachedSystemSound(const QString& name);
    std::optional<QByteArray> cached(const QString& key, const std::function<std::optional<QByteArray>()>& read);

    Services services_;
    // Only successful reads are kept, and never replaced: "bundle:" or "system:" and the name.
    QHash<QString, QByteArray> cueSoundData_;
};
