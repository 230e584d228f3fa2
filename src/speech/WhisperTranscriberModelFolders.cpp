/*
 * Maps a model name to its local folders and its tokenizer repository, and finds a usable model
 * already on disk. The search builds one ordered list, exact folder names first and then
 * repository entries that merely contain the name, and returns the first usable place. Usable
 * means that the three model parts exist and, when a package is given, that it finds the folder
 * intact.
 */
#include "speech/WhisperTranscriber.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

// Our hub is local (the package copies its installed model into this layout), so the
// repository is named for us rather than for a public hub account.
const QString WhisperTranscriber::modelRepository = QStringLiteral("orvendale/kib-speech-models");

namespace {

QString joined(const QString& folder, const QString& relative)
{
    // An absolute second argument would come back unchanged, without the folder.
    return QDir(folder).filePath(relative);
}

const QStringList& modelParts()
{
    static const QStringList parts = {QStringLiteral("MelSpectrogram"), QStringLiteral("AudioEncoder"),
                                      QStringLiteral("TextDecoder")};
    return parts;
}

// A complete folder that, when a package is given, still holds what the package downloaded.
bool isUsableModelFolder(const QString& folder, const platform::SpeechPackage* package)
{
    return WhisperTranscriber::isCompleteModelFolder(folder)
        && (package == nullptr || package->isIntactVariantFolder(folder));
}

// Usable folders directly inside the repository folder whose name contains the variant,
// those beginning with "openai" first; a missing or unreadable folder lists nothing.
QStringList matchingCompleteEntries(const QString& repository, const QString& model,
                                    const platform::SpeechPackage* package)
{
    // Sorted by name, which is the order the stable sort below keeps within each group.
    const QFileInfoList entries =
        QDir(repository).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QStringList matches;
    for (const QFileInfo& entry : entries) {
        // A substring test: "large-v3" also finds "openai_whisper-large-v3_turbo", which is why
        // the caller puts the exact names ahead of these.
        if (entry.fileName().contains(model, Qt::CaseSensitive) && isUsableModelFolder(entry.filePath(), package)) {
            matches << entry.filePath();
        }
    }
    std::stable_sort(matches.begin(), matches.end(), [](const QString& a, const QString& b) {
        const auto openai = [](const QString& path) {
            return QFileInfo(path).fileName().startsWith(QLatin1String("openai"));
        };
        // True only when a has the prefix and b lacks it; two of a kind compare equal, as the sort
        // requires.
        return openai(a) && !openai(b);
    });
    return matches;
}

}  // namespace

QString WhisperTranscriber::repositoryFolder(const QString& base)
{
    return joined(base, QStringLiteral("models/") + modelRepository);
}

std::optional<QString> WhisperTranscriber::findLocalModelFolder(const std::optional<QString>& base,
                                                                const QString& model,
                                                                const platform::SpeechPackage* package)
{
    const QString repository = repositoryFolder(base.value_or(defaultModelsBaseFolder()));
    QStringList places;
    for (const QString& name : modelFolderCandidates(model)) {
        places << joined(repository, name);
    }
    places << matchingCompleteEntries(repository, model, package);

    // A folder can be both an exact candidate and a listed match; this loop checks each path once.
    QSet<QString> examined;
    for (const QString& place : places) {
        if (examined.contains(place)) {
            continue;
        }
        examined.insert(place);
        if (isUsableModelFolder(place, package)) {
            return place;
        }
    }
    return std::nullopt;
}

bool WhisperTranscriber::isCompleteModelFolder(const QString& folder)
{
    // Each part may have either suffix, so a folder mixing the two is complete. Only existence is
    // tested, not what the parts contain.
    return std::all_of(modelParts().begin(), modelParts().end(), [&](const QString& part) {
        return QFileInfo::exists(joined(folder, part + QStringLiteral(".mlmodelc"))) ||
               QFileInfo::exists(joined(folder, part + QStringLiteral(".mlpackage")));
    });
}

QStringList WhisperTranscriber::modelFolderCandidates(const QString& model)
{
    // The order is the search preference: "base" tries "openai_whisper-base", then "base". The
    // plain form also serves a model given by its full folder name.
    return {QStringLiteral("openai_whisper-") + model, model};
}

QString WhisperTranscriber::hubCacheFolder(const QString& base)
{
    return joined(repositoryFolder(base), QStringLiteral(".cache/huggingface/download"));
}

QString WhisperTranscriber::tokenizerRepo(const QString& model)
{
    // Prefix tests let variants share a tokenizer: "large-v3_turbo" gives
    // "openai/whisper-large-v3". Names outside the large family keep their whole text, so
    // "tiny.en" gives "openai/whisper-tiny.en".
    if (model.startsWith(QLatin1String("large-v3"))) {
        return QStringLiteral("openai/whisper-large-v3");
    }
    if (model.startsWith(QLatin1String("large-v2"))) {
        return QStringLiteral("openai/whisper-large-v2");
    }
    if (model == QLatin1String("large") || model.startsWith(QLatin1String("large-v1"))) {
        return QStringLiteral("openai/whisper-large");
    }
    return QStringLiteral("openai/whisper-") + model;
}
