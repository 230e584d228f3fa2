#include "platform/linux/PocketSphinxVocabulary.h"

#include "platform/linux/MadePronunciations.h"
#include "platform/linux/PocketSphinxDictionary.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::linux_ {

namespace {

// Each word gets about this probability wherever it may follow, the model's own words the rest.
// Measured on flite's sentences with names the dictionary lacks and on Debian's recordings: from
// one in a hundred thousand a word up every name that was heard at all came out; from one in a
// thousand, words sounding like custom words began to give way to them ("made" to "Maid", "four"
// to "Fore"; from one in a hundred, "there" to "Their" and "be" to "Bee"). One in ten thousand is
// well inside both bounds, and far above what the model gives a rare name (about one in ten
// million for "Dashwood"). The share of the mix is capped, so that a vocabulary of thousands of
// words does not push the model's own words aside: a share of a fifth left the recordings
// without any custom word as they were, a half changed three of eleven.
constexpr double probabilityPerWord = 1e-4;
constexpr double largestShare = 0.1;
// Far longer than any name (the longest place names run to about sixty letters). A longer word
// would cost espeak-ng seconds and come back as phones the decoder's dictionary refuses.
constexpr qsizetype longestWord = 100;

// Calls back with each word of a text as a prompt lists them (separated by spaces or commas,
// without the punctuation around them), and whether it is the first word of its entry (entries
// are separated by commas). Run once for every entry a prompt grows by, so no regular
// expression here.
template <typename Word>
void eachWord(const QString& text, const Word& word)
{
    bool entryBegins = true;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at].isSpace() || text[at] == u',')) {
            entryBegins = entryBegins || text[at] == u',';
            ++at;
        }
        qsizetype end = at;
        while (end < text.size() && !text[end].isSpace() && text[end] != u',') {
            ++end;
        }
        qsizetype first = at;
        qsizetype last = end;
        while (first < last && !text[first].isLetterOrNumber()) {
            ++first;
        }
        while (last > first && !text[last - 1].isLetterOrNumber()) {
            --last;
        }
        if (first < last) {
            word(text.mid(first, last - first), entryBegins);
            entryBegins = false;
        }
        at = end;
    }
}

bool isInnerMark(QChar c)
{
    return c == u'\'' || c == u'-' || c == u'.' || c == u'_' || c == u'&' || c == u'+';
}

[[noreturn]] void failWrite()
{
    throw SpeechPackageError(QStringLiteral("The custom words could not be prepared for the speech recognizer."));
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        failWrite();
    }
}

// Removes its file with the last bias that needs it.
struct OwnedFile {
    QString path;
    ~OwnedFile() { QFile::remove(path); }
};

}  // namespace

struct PocketSphinxVocabulary::AddedDictionary {
    OwnedFile file;
    std::size_t extent = 0;
};

QString VocabularyBias::spelled(const QString& words) const
{
    const QStringList in = words.split(u' ', Qt::SkipEmptyParts);
    QStringList out = in;
    for (qsizetype at = 0; at < in.size();) {
        qsizetype matched = 0;
        for (const auto& phrase : phrases) {
            const auto length = qsizetype(phrase.size());
            if (length <= matched || at + length > in.size()) {
                continue;
            }
            bool same = true;
            for (qsizetype i = 0; i < length && same; ++i) {
                same = in[at + i] == phrase[std::size_t(i)].first;
            }
            if (same) {
                for (qsizetype i = 0; i < length; ++i) {
                    out[at + i] = phrase[std::size_t(i)].second;
                }
                matched = length;
            }
        }
        at += std::max<qsizetype>(matched, 1);
    }
    return out.join(u' ');
}

PocketSphinxVocabulary::PocketSphinxVocabulary(const QString& dictionaryPath)
    : dictionaryPath_(dictionaryPath), dictionaryWords_(dictionaryWords(dictionaryPath))
{
    words_.push_back(Word{QStringLiteral(","), QStringLiteral(","), {}, 0});  // entrySeparator
}

PocketSphinxVocabulary::~PocketSphinxVocabulary() = default;

int PocketSphinxVocabulary::specialTokenBegin() const
{
    return std::numeric_limits<int>::max();
}

QStringList PocketSphinxVocabulary::wordsOf(const QString& text)
{
    QStringList words;
    eachWord(text, [&](QString word, bool) { words << std::move(word); });
    return words;
}

QString PocketSphinxVocabulary::dictionaryForm(const QString& word)
{
    QString form = word.toLower();
    form.replace(u'’', u'\'');
    return form;
}

std::optional<PocketSphinxVocabulary::Refusal> PocketSphinxVocabulary::refusalOf(const QString& word,
                                                                                QString* form) const
{
    if (word.size() > longestWord) {
        return Refusal::tooLong;
    }
    QString lower = dictionaryForm(word);
    if (!std::all_of(lower.begin(), lower.end(), [](QChar c) { return c.isLetterOrNumber() || isInnerMark(c); })) {
        return Refusal::unwritable;
    }
    // A word in another script would be read letter by letter; espeak-ng is not asked.
    if (!isSpellableWord(word) || unpronounceable_.contains(word)) {
        return Refusal::unpronounceable;
    }
    if (form) {
        *form = std::move(lower);
    }
    return std::nullopt;
}

void PocketSphinxVocabulary::sortOut(const QString& word, std::vector<QString>& unmade,
                                     QSet<QString>& unmadeSet) const
{
    QString form;
    if (tokens_.contains(word) || unmadeSet.contains(word) || refusalOf(word, &form)) {
        return;
    }
    if (dictionaryWords_.count(form.toStdString()) != 0) {
        tokens_.insert(word, int(words_.size()));
        words_.push_back(Word{word, form, {}, 0});
    } else if (const auto added = addedIndex_.constFind(form); added != addedIndex_.cend()) {
        tokens_.insert(word, int(words_.size()));
        words_.push_back(Word{word, form, added_[*added].second, *added});
    } else {
        unmade.push_back(word);
        unmadeSet.insert(word);
    }
}

void PocketSphinxVocabulary::make(const std::vector<QString>& unmade) const
{
    const std::vector<std::optional<std::string>> made = makePronunciations(unmade);
    for (std::size_t i = 0; i < unmade.size(); ++i) {
        const QString& word = unmade[i];
        const QString form = dictionaryForm(word);
        if (!made[i]) {
            unpronounceable_.insert(word);
            continue;
        }
        std::size_t index = 0;
        if (const auto added = addedIndex_.constFind(form); added != addedIndex_.cend()) {
            index = *added;  // "Sorbelin" after "sorbelin": the same dictionary word
        } else {
            index = added_.size();
            added_.emplace_back(form, *made[i]);
            addedIndex_.insert(form, index);
        }
        tokens_.insert(word, int(words_.size()));
        words_.push_back(Word{word, form, added_[index].second, index});
    }
}

std::vector<int> PocketSphinxVocabulary::encode(const QString& text) const
{
    return encodeUpTo(text, std::numeric_limits<std::size_t>::max());
}

std::vector<int> PocketSphinxVocabulary::encodeUpTo(const QString& text, std::size_t enough) const
{
    return encodeAfter(0, text, enough, nullptr);
}

std::optional<std::vector<int>> PocketSphinxVocabulary::encodeAppendedUpTo(const std::vector<int>& prompt,
                                                                           const QString& text, std::size_t enough,
                                                                           WordsLeftOut& leftOut) const
{
    // The prompt's words got their tokens, or were refused, when it was encoded, and keep them:
    // its text would only give its tokens again, and what follows depends on how many they are.
    return encodeAfter(prompt.size(), text, enough, &leftOut);
}

std::vector<int> PocketSphinxVocabulary::encodeAfter(std::size_t already, const QString& text, std::size_t enough,
                                                     WordsLeftOut* leftOut) const
{
    // The words in order, with where each entry begins; most entries are a word or two.
    QVarLengthArray<std::pair<QString, bool>, 4> words;
    eachWord(text, [&](QString word, bool startsEntry) { words.emplace_back(std::move(word), startsEntry); });
    const std::lock_guard lock(mutex_);
    std::vector<int> encoded;
    // Whether the separator last written stays: only once its entry gives a token.
    bool separatorPending = false;
    for (qsizetype at = 0; at < words.size(); ++at) {
        const auto& [word, startsEntry] = words[at];
        if (startsEntry) {
            if (separatorPending) {
                encoded.pop_back();  // nothing of the last entry could be given a token
            }
            separatorPending = already + encoded.size() != 0;
            if (separatorPending) {
                encoded.push_back(entrySeparator);
            }
        }
        auto token = tokens_.constFind(word);
        std::optional<Refusal> refusal = token == tokens_.cend() ? refusalOf(word) : std::nullopt;
        if (token == tokens_.cend() && !refusal) {
            // The words ahead heard of for the first time are made together, but only as many as
            // could still give a token each before the encoding has enough: a word past that is
            // never given to espeak-ng.
            const std::size_t kept = already + encoded.size() - (separatorPending ? 1 : 0);
            const std::size_t room = enough > kept ? enough - kept : 0;
            std::vector<QString> unmade;
            QSet<QString> unmadeSet;
            for (qsizetype ahead = at; ahead < words.size() && std::size_t(ahead - at) < room; ++ahead) {
                sortOut(words[ahead].first, unmade, unmadeSet);
            }
            if (!unmade.empty()) {
                make(unmade);
            }
            token = tokens_.constFind(word);
            refusal = token == tokens_.cend() ? refusalOf(word) : std::nullopt;
        }
        if (token != tokens_.cend()) {
            encoded.push_back(*token);
            separatorPending = false;
            if (already + encoded.size() >= enough) {
                break;
            }
        } else if (leftOut && refusal) {
            switch (*refusal) {
            case Refusal::tooLong:
                ++leftOut->tooLong;
                break;
            case Refusal::unwritable:
                ++leftOut->unwritable;
                break;
            case Refusal::unpronounceable:
                ++leftOut->unpronounceable;
                break;
            }
        }
    }
    if (separatorPending) {
        encoded.pop_back();
    }
    return encoded;
}

std::shared_ptr<const PocketSphinxVocabulary::AddedDictionary> PocketSphinxVocabulary::dictionaryWithAllAdded() const
{
    if (addedDictionary_ && addedDictionary_->extent == added_.size()) {
        return addedDictionary_;
    }
    if (!files_.isValid()) {
        failWrite();
    }
    QFile base(dictionaryPath_);
    if (!base.open(QIODevice::ReadOnly)) {
        failWrite();
    }
    QByteArray contents = base.readAll();
    if (!contents.isEmpty() && !contents.endsWith('\n')) {
        contents += '\n';
    }
    for (const auto& [word, phones] : added_) {
        contents += word.toUtf8() + ' ' + QByteArray::fromStdString(phones) + '\n';
    }
    auto made = std::make_shared<AddedDictionary>();
    made->file.path = QDir(files_.path()).filePath(QStringLiteral("dictionary-%1.dict").arg(++fileCounter_));
    made->extent = added_.size();
    writeFile(made->file.path, contents);
    addedDictionary_ = made;
    return made;
}

std::shared_ptr<const VocabularyBias> PocketSphinxVocabulary::biasFor(const std::vector<int>& tokens) const
{
    const std::lock_guard lock(mutex_);
    if (lastBias_ && lastBias_->tokens == tokens) {
        return lastBias_;
    }
    std::vector<const Word*> chosen;
    std::vector<std::vector<std::pair<QString, QString>>> phrases(1);
    bool needsAdded = false;
    for (const int token : tokens) {
        if (token == entrySeparator) {
            phrases.emplace_back();
            continue;
        }
        if (token < 0 || std::size_t(token) >= words_.size()) {
            continue;
        }
        const Word& word = words_[std::size_t(token)];
        phrases.back().emplace_back(word.dictionaryWord, word.spelling);
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const Word* other) { return other->dictionaryWord == word.dictionaryWord; })) {
            chosen.push_back(&word);
        }
        if (!word.phones.empty()) {
            needsAdded = true;
        }
    }
    if (chosen.empty()) {
        return nullptr;
    }
    if (!files_.isValid()) {
        failWrite();
    }

    auto bias = std::make_shared<VocabularyBias>();
    bias->tokens = tokens;
    const double n = double(chosen.size());
    bias->weight = float(std::min(largestShare, n * probabilityPerWord));
    QByteArray model = "\\data\\\nngram 1=" + QByteArray::number(qsizetype(chosen.size())) + "\n\n\\1-grams:\n";
    const QByteArray probability = QByteArray::number(-std::log10(n), 'f', 6);
    for (const Word* word : chosen) {
        model += probability + ' ' + word->dictionaryWord.toUtf8() + '\n';
    }
    for (auto& phrase : phrases) {
        if (!phrase.empty()) {
            bias->phrases.push_back(std::move(phrase));
        }
    }
    model += "\n\\end\\\n";
    auto modelFile = std::make_shared<OwnedFile>();
    modelFile->path = QDir(files_.path()).filePath(QStringLiteral("vocabulary-%1.arpa").arg(++fileCounter_));
    writeFile(modelFile->path, model);
    bias->languageModelPath = modelFile->path;

    std::shared_ptr<const AddedDictionary> dictionary;
    if (needsAdded) {
        dictionary = dictionaryWithAllAdded();
        bias->dictionaryPath = dictionary->file.path;
        bias->dictionaryExtent = dictionary->extent;
    }
    bias->files = std::make_shared<std::pair<std::shared_ptr<OwnedFile>, std::shared_ptr<const AddedDictionary>>>(
        std::move(modelFile), std::move(dictionary));
    lastBias_ = bias;
    return bias;
}

}  // namespace platform::linux_
