#pragma once

#include <QString>

#include <array>

namespace platform::linux_ {

// Where each file of the installed US-English model lives, and where it goes in a variant
// folder: the three model parts the folder rules look for.
struct PocketSphinxModelFile {
    // Relative to the installed model folder.
    const char* installed;
    // The model part (an item directly inside the variant folder) and the file name in it.
    const char* part;
    const char* name;
};

inline constexpr const char* featuresPart = "MelSpectrogram.mlmodelc";
inline constexpr const char* acousticPart = "AudioEncoder.mlmodelc";
inline constexpr const char* languagePart = "TextDecoder.mlmodelc";

inline constexpr const char* featuresFile = "feat.params";
inline constexpr const char* languageModelFile = "en-us.lm.bin";
inline constexpr const char* dictionaryFile = "cmudict-en-us.dict";
// Relative to the installed model folder.
inline constexpr const char* installedLanguageModel = "en-us.lm.bin";

inline constexpr std::array<PocketSphinxModelFile, 9> pocketSphinxModelFiles{{
    {"en-us/feat.params", featuresPart, featuresFile},
    {"en-us/mdef", acousticPart, "mdef"},
    {"en-us/means", acousticPart, "means"},
    {"en-us/variances", acousticPart, "variances"},
    {"en-us/sendump", acousticPart, "sendump"},
    {"en-us/transition_matrices", acousticPart, "transition_matrices"},
    {"en-us/noisedict", acousticPart, "noisedict"},
    {installedLanguageModel, languagePart, languageModelFile},
    {"cmudict-en-us.dict", languagePart, dictionaryFile},
}};

inline constexpr std::array<const char*, 3> pocketSphinxParts{featuresPart, acousticPart, languagePart};

}  // namespace platform::linux_
