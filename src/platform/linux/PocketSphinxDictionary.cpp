/*
 * Reads a pronouncing dictionary line by line and reduces each entry to its plain word, either to
 * collect the words or to keep only the lines whose word a language model has. Both public
 * functions share the reading and the word rule, so they agree on what a word is. A file that
 * cannot be read ends in an exception carrying its file name, not in a partial result.
 */
#include "platform/linux/PocketSphinxDictionary.h"

#include "platform/SpeechPackage.h"

#include <QFile>
#include <QFileInfo>

#include <pocketsphinx.h>
#include <sphinxbase/ngram_model.h>

#include <memory>
#include <string>
#include <unordered_set>

namespace platform::linux_ {

namespace {

[[noreturn]] void failRead(const QString& path)
{
    throw SpeechPackageError(
        QStringLiteral("The speech model file “%1” could not be read.").arg(QFileInfo(path).fileName()));
}

std::unordered_set<std::string> languageModelWords(const QString& path)
{
    // Declared before the model, so it is released after it. If it cannot be made, the model stays
    // null and the read fails below.
    const std::unique_ptr<logmath_t, decltype(&logmath_free)> logmath(logmath_init(1.0001, 0, 0), logmath_free);
    const QByteArray file = path.toUtf8();
    const std::unique_ptr<ngram_model_t, decltype(&ngram_model_free)> model(
        logmath ? ngram_model_read(nullptr, file.constData(), NGRAM_AUTO, logmath.get()) : nullptr,
        ngram_model_free);
    if (!model) {
        failRead(path);
    }
    // The first count is the number of single words, and their ids run from 0 up to it.
    const std::uint32_t unigrams = ngram_model_get_counts(model.get())[0];
    std::unordered_set<std::string> words;
    words.reserve(unigrams);
    for (std::uint32_t id = 0; id < unigrams; ++id) {
        if (const char* word = ngram_word(model.get(), static_cast<int32>(id))) {
            words.emplace(word);
        }
    }
    return words;
}

// "read(2) R IY D" is the second pronunciation of "read".
std::string baseWord(const QByteArray& line)
{
    qsizetype end = 0;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') {
        ++end;
    }
    std::string word(line.constData(), static_cast<std::size_t>(end));
    // The last parenthesis is the one that counts: for "read(2)" it is at 4, and cutting there
    // leaves "read". An entry that starts with its only parenthesis, such as "(x)", stays whole,
    // since the cut would leave nothing.
    const std::size_t open = word.rfind('(');
    if (open != std::string::npos && open > 0 && word.back() == ')') {
        word.resize(open);
    }
    return word;
}

QByteArray readDictionary(const QString& dictionaryPath)
{
    QFile dictionary(dictionaryPath);
    if (!dictionary.open(QIODevice::ReadOnly)) {
        failRead(dictionaryPath);
    }
    QByteArray all = dictionary.readAll();
    // readAll() returns what it got before an error, so without this check a shortened dictionary
    // would pass as a full one.
    if (dictionary.error() != QFileDevice::NoError) {
        failRead(dictionaryPath);
    }
    return all;
}

}  // namespace

QByteArray dictionaryForLanguageModel(const QString& dictionaryPath, const QString& languageModelPath)
{
    const QByteArray all = readDictionary(dictionaryPath);
    const std::unordered_set<std::string> words = languageModelWords(languageModelPath);

    QByteArray kept;
    kept.reserve(all.size());
    for (const QByteArray& line : all.split('\n')) {
        // The comparison is exact, including case. If the model has "read" but not "reed", both
        // "read R EH D" and "read(2) R IY D" stay, byte for byte, and "reed R IY D" goes.
        if (!line.trimmed().isEmpty() && words.count(baseWord(line)) != 0) {
            kept += line;
            kept += '\n';
        }
    }
    return kept;
}

std::unordered_set<std::string> dictionaryWords(const QString& dictionaryPath)
{
    std::unordered_set<std::string> words;
    for (const QByteArray& line : readDictionary(dictionaryPath).split('\n')) {
        if (!line.trimmed().isEmpty()) {
            words.insert(baseWord(line));
        }
    }
    return words;
}

}  // namespace platform::linux_
