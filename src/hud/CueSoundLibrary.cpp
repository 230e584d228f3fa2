/*
 * Finds, caches and plays the start and finish sounds. A cue request reads the stored choice on
 * each call, fetches the bytes through one cache shared by bundled and system sounds, and passes
 * them to the player with a volume. Calling preloadCues() beforehand spares the first cue the disk
 * read, but it is not required, as a miss is read on the spot. playSystemSound() goes past the
 * cache.
 */
#include "hud/CueSoundLibrary.h"

#include "core/SettingsKeys.h"
#include "hud/CueChoice.h"
#include "platform/FileSystem.h"
#include "platform/NameOrder.h"
#include "platform/Resources.h"
#include "platform/SoundPlayer.h"

#include <algorithm>

namespace {

constexpr float kSystemSoundVolume = 0.8f;
// The system's own sounds play at full volume where no volume is asked for.
constexpr float kOwnVolume = 1.0f;

const QString kSoundsSubfolder = QStringLiteral("Sounds");
const QString kBundleExtension = QStringLiteral("wav");

QString extensionOf(const QString& entry)
{
    // A dot in first place does not start an extension: ".hidden" has none, while "a.b.wav" gives
    // "wav".
    const auto dot = entry.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : entry.mid(dot + 1);
}

QString withoutExtension(const QString& entry)
{
    const auto dot = entry.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? entry : entry.left(dot);
}

}  // namespace

CueSoundLibrary::CueSoundLibrary(Services services) : services_(std::move(services)) {}

const QStringList& CueSoundLibrary::systemSoundExtensions()
{
    // The freedesktop theme's sounds are Ogg files; the first four are the classic ones.
    static const QStringList extensions{QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf"),
                                        QStringLiteral("wav"),  QStringLiteral("oga"), QStringLiteral("ogg")};
    return extensions;
}

bool CueSoundLibrary::isSafeSystemSoundName(const QString& name)
{
    // The name becomes part of a path, so a slash or a leading dot, as in "../x", could lead out
    // of the sounds folder, and a null character could cut the path short. CueChoice::parse()
    // accepts any non-empty text after "system:", so the check has to happen here.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

void CueSoundLibrary::preloadCues()
{
    for (const KibCue cue : allKibCues()) {
        cachedBundleSound(kibCueSoundFileName(cue, false));
        cachedBundleSound(kibCueSoundFileName(cue, true));
    }
    // For a bundled cue the loop has normally cached the bytes already; this matters for a chosen
    // system sound, which the loop does not cover.
    preloadCue(storedCueChoice(settings::cueStart.name, services_.defaults));
    preloadCue(storedCueChoice(settings::cueFinish.name, services_.defaults));
}

void CueSoundLibrary::preloadCue(const CueChoice& choice)
{
    switch (choice.kind()) {
    case CueChoice::Kind::kib:
        cachedBundleSound(kibCueSoundFileName(choice.cue(), false));
        cachedBundleSound(kibCueSoundFileName(choice.cue(), true));
        break;
    case CueChoice::Kind::system:
        cachedSystemSound(choice.systemName());
        break;
    case CueChoice::Kind::none:
        break;
    }
}

void CueSoundLibrary::playStartCue()
{
    playStoredCue(settings::cueStart.name, false);
}

void CueSoundLibrary::playFinishCue()
{
    playStoredCue(settings::cueFinish.name, true);
}

void CueSoundLibrary::playStoredCue(const QString& key, bool finish)
{
    playCue(storedCueChoice(key, services_.defaults), finish);
}

void CueSoundLibrary::playCue(const CueChoice& choice, bool finish)
{
    switch (choice.kind()) {
    case CueChoice::Kind::none:
        return;
    case CueChoice::Kind::system:
        // A system sound that cannot be found stays silent, with no substitute.
        if (const auto bytes = cachedSystemSound(choice.systemName())) {
            services_.player.play(*bytes, kSystemSoundVolume);
        }
        return;
    case CueChoice::Kind::kib:
        break;
    }
    const KibCue cue = choice.cue();
    const auto bytes = cachedBundleSound(kibCueSoundFileName(cue, finish));
    // The bytes are tested first, so the player is not called without data. A missing file and a
    // refused play both lead on to the substitute below, which only classic has.
    if (bytes && services_.player.play(*bytes, kibCueVolume(cue, finish))) {
        return;
    }
    if (cue == KibCue::classic) {
        playSystemSound(finish ? QStringLiteral("Pop") : QStringLiteral("Tink"), kOwnVolume);
    }
}

bool CueSoundLibrary::playSystemSound(const QString& name, double volume)
{
    const auto bytes = systemSoundData(name);
    return bytes && services_.player.play(*bytes, static_cast<float>(volume));
}

QStringList CueSoundLibrary::systemSoundNames() const
{
    QStringList names;
    // A folder that cannot be listed gives an empty list rather than an error.
    for (const QString& entry : services_.files.folderEntries(services_.systemSoundsFolder).value_or(QStringList())) {
        if (!systemSoundExtensions().contains(extensionOf(entry).toLower())) {
            continue;
        }
        const QString name = withoutExtension(entry);
        if (isSafeSystemSoundName(name)) {
            names.append(name);
        }
    }
    std::sort(names.begin(), names.end(), platform::NameOrder());
    return names;
}

std::optional<QByteArray> CueSoundLibrary::bundleSoundData(const QString& file) const
{
    for (const QString& subfolder : {kSoundsSubfolder, QString()}) {
        const QString path = platform::Resources::filePath(services_.resourceFolder, file, kBundleExtension, subfolder);
        // The first file that exists decides: if reading it fails, the result is none and the
        // second folder is not tried.
        if (services_.files.isFile(path)) {
            return services_.files.readFile(path);
        }
    }
    return std::nullopt;
}

std::optional<QString> CueSoundLibrary::systemSoundURL(const QString& name) const
{
    if (!isSafeSystemSoundName(name)) {
        return std::nullopt;
    }
    // The order of the extensions is the order of preference: with both Pop.aiff and Pop.ogg
    // present, the first is used.
    for (const QString& extension : systemSoundExtensions()) {
        const QString path = services_.systemSoundsFolder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
        if (services_.files.isFile(path)) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> CueSoundLibrary::systemSoundData(const QString& name) const
{
    const auto path = systemSoundURL(name);
    return path ? services_.files.readFile(*path) : std::nullopt;
}

std::optional<QByteArray> CueSoundLibrary::cachedBundleSound(const QString& file)
{
    // The prefix keeps a bundled file and a system sound of the same name apart in the shared
    // cache.
    return cached(QStringLiteral("bundle:") + file, [&] { return bundleSoundData(file); });
}

std::optional<QByteArray> CueSoundLibrary::cachedSystemSound(const QString& name)
{
    return cached(QStringLiteral("system:") + name, [&] { return systemSoundData(name); });
}

std::optional<QByteArray> CueSoundLibrary::cached(const QString& key,
                                                  const std::function<std::optional<QByteArray>()>& read)
{
    if (const auto it = cueSoundData_.constFind(key); it != cueSoundData_.constEnd()) {
        return *it;
    }
    auto bytes = read();
    // A failed read is not remembered, so a file that appears later is found on the next request.
    if (bytes) {
        cueSoundData_.insert(key, *bytes);
    }
    return bytes;
}
