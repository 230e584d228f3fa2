#pragma once

#include "platform/SpeechPackage.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::linux_ {

// What biases a decoder towards some words for one transcription: a small language model of
// those words, mixed into the decoder's own, and a dictionary that also holds the words the
// model's dictionary lacks. Immutable; shared by every decoder that decodes a window of the
// transcription.
struct VocabularyBias {
    std::vector<int> tokens;
    // A unigram model of the words, in ARPA form: each word at the same probability.
    QString languageModelPath;
    // The share of the words' model in the mix, as a probability: what the model gives all the
    // words together.
    float weight = 0.0f;
    // The model's dictionary with the added words appended, or empty when none is needed.
    QString dictionaryPath;
    // How many added words that dictionary holds: a decoder that holds at least as many has
    // every word of this bias.
    std::size_t dictionaryExtent = 0;
    // Each entry of the vocabulary as dictionary words, with the user's spelling of each.
    std::vector<std::vector<std::pair<QString, QString>>> phrases;
    std::shared_ptr<const void> files;

    // The recognizer's words (dictionary words, separated by spaces) with every run of them that
    // is an entry of the vocabulary written as the user wrote it: "new" in "new york" becomes
    // "New" for the entry "New York", and stays "new" elsewhere.
    QString spelled(const QString& words) const;
};

// The tokenizer of a PocketSphinx pipeline: a token is a word that the decoders can be biased
// towards. A word of the dictionary is itself; a word it lacks gets a pronunciation made on the
// machine, once for the pipeline's life; a word no pronunciation can be made for, or longer
// than any name, has no token, and encodeAppendedUpTo tells why. Tokens stay the same for the
// pipeline's life, so the same vocabulary always gives the same tokens. Safe from any thread.
class PocketSphinxVocabulary final : public SpeechTokenizer {
public:
    // The token between two entries of a prompt (its comma).
    static constexpr int entrySeparator = 0;

    // dictionaryPath: the variant's dictionary. Throws SpeechPackageError when it cannot be read.
    explicit PocketSphinxVocabulary(const QString& dictionaryPath);
    ~PocketSphinxVocabulary() override;

    std::vector<int> encode(const QString& text) const override;
    // Makes the pronunciations of no word past the first enough tokens.
    std::vector<int> encodeUpTo(const QString& text, std::size_t enough) const override;
    // A token stands for a word, so a prompt's entries are encoded each on its own.
    std::optional<std::vector<int>> encodeAppendedUpTo(const std::vector<int>& prompt, const QString& text,
                                                       std::size_t enough, WordsLeftOut& leftOut) const override;
    // No token is special.
    int specialTokenBegin() const override;

    // The bias of these tokens, or null when there are none; the same object while the tokens
    // stay the same. Throws SpeechPackageError when its files cannot be written.
    std::shared_ptr<const VocabularyBias> biasFor(const std::vector<int>& tokens) const;

    // The words of a text as a prompt lists them: separated by spaces or commas, without the
    // punctuation around them.
    static QStringList wordsOf(const QString& text);
    // The dictionary form of a word: lower case, with a typographic apostrophe made plain.
    static QString dictionaryForm(const QString& word);

private:
    struct Word {
        QString spelling;
        QString dictionaryWord;
        // Empty for a word of the model's dictionary.
        std::string phones;
        std::size_t addedIndex = 0;
    };
    struct AddedDictionary;
    enum class Refusal { tooLong, unwritable, unpronounceable };

    // The tokens the text's entries add to an encoding of so many tokens, up to enough tokens
    // in all.
    std::vector<int> encodeAfter(std::size_t already, const QString& text, std::size_t enough,
                                 WordsLeftOut* leftOut) const;

    std::shared_ptr<const AddedDictionary> dictionaryWithAllAdded() const;
    // Why the word gets no token, when that is known without making its pronunciation or was
    // found when it was made; none for a word that may get one, whose dictionary form is then
    // put in form. Under the lock.
    std::optional<Refusal> refusalOf(const QString& word, QString* form = nullptr) const;
    // Gives the word its token unless it is refused or a pronunciation must be made for it
    // first: then it is added to unmade (once). Under the lock.
    void sortOut(const QString& word, std::vector<QString>& unmade, QSet<QString>& unmadeSet) const;
    // Makes the pronunciations of these words together and gives them tokens or refuses them.
    // Under the lock.
    void make(const std::vector<QString>& unmade) const;

    QString dictionaryPath_;
    std::unordered_set<std::string> dictionaryWords_;
    QTemporaryDir files_;

    mutable std::mutex mutex_;
    mutable std::vector<Word> words_;
    mutable QHash<QString, int> tokens_;
    // Only the words espeak-ng made nothing of: the other reasons are told again faster than a
    // vocabulary of hundreds of thousands of such words could be looked up.
    mutable QSet<QString> unpronounceable_;
    // The added words, in the order they were added; each one once.
    mutable std::vector<std::pair<QString, std::string>> added_;
    mutable QHash<QString, std::size_t> addedIndex_;
    mutable std::shared_ptr<const AddedDictionary> addedDictionary_;
    mutable std::shared_ptr<const VocabularyBias> lastBias_;
    mutable int fileCounter_ = 0;
};

}  // namespace platform::linux_
