#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <unordered_set>

namespace platform::linux_ {

// The pronouncing dictionary cut down to the words the language model knows. The decoder's
// search only ever reaches words of the language model, so the other entries change no result,
// but every one of them is held in memory for as long as the model is loaded.
// Throws SpeechPackageError when either file cannot be read.
QByteArray dictionaryForLanguageModel(const QString& dictionaryPath, const QString& languageModelPath);

// The words a pronouncing dictionary has (each once, however many pronunciations it gives).
// Throws SpeechPackageError when the file cannot be read.
std::unordered_set<std::string> dictionaryWords(const QString& dictionaryPath);

}  // namespace platform::linux_
