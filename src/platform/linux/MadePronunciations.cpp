/*
 * Has espeak-ng turn words into IPA phonemes and rewrites those as the recognizer's phones.
 * makePronunciations() drops words that isSpellableWord() turns down, joins the clauses the
 * library returns for a word and hands them to phonesFromIpa(), which looks each name up in
 * phoneNames. One mutex covers the library's start and the whole batch, because its state is
 * shared by the process. A word that fails at some step keeps an empty entry, so results stay at
 * the index of their words.
 */
#include "platform/linux/MadePronunciations.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <utility>

namespace platform::linux_ {

namespace {

// One row of the table: a complete phoneme name, matched exactly, and one or more phones separated
// by spaces. A name without a row costs the whole word its pronunciation.
struct PhoneName {
    std::string_view ipa;
    std::string_view phones;
};

// espeak-ng's US-English phonemes in the model's phone set. R-coloured vowels and syllabic
// consonants are single names in espeak-ng and two phones in the model; the flap and the
// glottal stop stand for the "t" the dictionary writes there ("butter", "kitten").
constexpr PhoneName phoneNames[] = {
    {"a", "AE"},       {"aɪ", "AY"},     {"aɪə", "AY ER"},  {"aɪɚ", "AY ER"},  {"aʊ", "AW"},
    {"b", "B"},        {"d", "D"},       {"dʒ", "JH"},      {"e", "EH"},       {"eə", "EH R"},
    {"eɪ", "EY"},      {"f", "F"},       {"h", "HH"},       {"i", "IY"},       {"iə", "IY AH"},
    {"iː", "IY"},      {"j", "Y"},       {"k", "K"},        {"l", "L"},        {"l̩", "AH L"},
    {"m", "M"},        {"m̩", "AH M"},    {"n", "N"},        {"n̩", "AH N"},     {"o", "OW"},
    {"oʊ", "OW"},      {"oː", "AO"},     {"oːɹ", "AO R"},   {"p", "P"},        {"r", "R"},
    {"s", "S"},        {"t", "T"},       {"tʃ", "CH"},      {"u", "UW"},       {"uː", "UW"},
    {"v", "V"},        {"w", "W"},       {"x", "K"},        {"z", "Z"},        {"æ", "AE"},
    {"ææ", "AE"},      {"ç", "HH"},      {"ð", "DH"},       {"ŋ", "NG"},       {"ɐ", "AH"},
    {"ɑ", "AA"},       {"ɑː", "AA"},     {"ɑːɹ", "AA R"},   {"ɑ̃", "AA N"},     {"ɒ", "AA"},
    {"ɔ", "AO"},       {"ɔː", "AO"},     {"ɔːɹ", "AO R"},   {"ɔɪ", "OY"},      {"ɔ̃", "AO N"},
    {"ə", "AH"},       {"əl", "AH L"},   {"əʊ", "OW"},      {"ɚ", "ER"},       {"ɛ", "EH"},
    {"ɛː", "EH"},      {"ɛɹ", "EH R"},   {"ɛ̃", "EH N"},     {"ɜ", "ER"},       {"ɜː", "ER"},
    {"ɡ", "G"},        {"ɪ", "IH"},      {"ɪə", "IH R"},    {"ɪɹ", "IH R"},    {"ɬ", "L"},
    {"ɹ", "R"},        {"ɾ", "T"},       {"ʃ", "SH"},       {"ʊ", "UH"},       {"ʊɹ", "UH R"},
    {"ʊə", "UH AH"},   {"ʌ", "AH"},      {"ʍ", "W"},        {"ʒ", "ZH"},       {"ʔ", "T"},
    {"θ", "TH"},       {"ᵻ", "IH"},      {"ɣ", "G"},        {"β", "B"},        {"ɲ", "N Y"},
    {"ʎ", "L Y"},
};

constexpr std::string_view primaryStress = "ˈ";
constexpr std::string_view secondaryStress = "ˌ";

// Takes the marks out wherever they stand in the name, so "ˈuː" becomes "uː". Each mark is more
// than one byte in UTF-8, hence the erase by its size.
std::string withoutStress(std::string_view name)
{
    std::string plain(name);
    for (const std::string_view mark : {primaryStress, secondaryStress}) {
        for (std::size_t at = plain.find(mark); at != std::string::npos; at = plain.find(mark)) {
            plain.erase(at, mark.size());
        }
    }
    return plain;
}

// Compares whole names, so "aɪɚ" finds its own row and is not taken as "aɪ" with something left
// over. The view returned points into the constant table and stays valid.
std::optional<std::string_view> phonesOf(std::string_view name)
{
    const auto found = std::find_if(std::begin(phoneNames), std::end(phoneNames),
                                    [name](const PhoneName& entry) { return entry.ipa == name; });
    if (found == std::end(phoneNames)) {
        return std::nullopt;
    }
    return found->phones;
}

// Atomic, so that it can be read without waiting for a batch that holds the library's mutex.
std::atomic<std::size_t> wordsGiven{0};

// The library keeps its voice and its translation state in globals.
std::mutex& libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool startLibrary()
{
    // Runs once per process, and a failure is remembered too: later batches get no pronunciations
    // without another attempt.
    static const bool started = [] {
        // With DONT_EXIT the library reports missing voice data as a negative result; by default
        // it would end the process.
        if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0) {
            return false;
        }
        return espeak_SetVoiceByName("en-us") == EE_OK;
    }();
    return started;
}

}  // namespace

std::optional<std::string> phonesFromIpa(std::string_view ipa)
{
    std::string phones;
    std::size_t start = 0;
    // Both separators are treated alike, so word boundaries disappear: "k_ˈuː b" becomes "K UW B".
    // The last name ends at the size of the text, which moves start one past it and ends the loop;
    // an empty text makes one pass and yields none.
    while (start <= ipa.size()) {
        std::size_t end = ipa.find_first_of("_ ", start);
        if (end == std::string_view::npos) {
            end = ipa.size();
        }
        const std::string name = withoutStress(ipa.substr(start, end - start));
        // Two separators in a row, or a stress mark standing alone, leave an empty name, which is
        // skipped.
        if (!name.empty()) {
            const std::optional<std::string_view> mapped = phonesOf(name);
            // A pronunciation with a gap would be wrong, so one unknown name discards all of it.
            if (!mapped) {
                return std::nullopt;
            }
            if (!phones.empty()) {
                phones += ' ';
            }
            phones += *mapped;
        }
        start = end + 1;
    }
    if (phones.empty()) {
        return std::nullopt;
    }
    return phones;
}

// "R2D2" passes, "..." fails for want of a letter or digit, and a single Cyrillic letter is enough
// to turn a word down. Digits of another script, such as Devanagari, are refused as well.
bool isSpellableWord(const QString& word)
{
    bool anyLetterOrDigit = false;
    for (const QChar c : word) {
        if (c.isLetterOrNumber()) {
            anyLetterOrDigit = true;
        }
        if (c.isLetter() && c.script() != QChar::Script_Latin) {
            return false;
        }
        if (c.isNumber() && c.script() != QChar::Script_Common) {
            return false;
        }
    }
    return anyLetterOrDigit;
}

std::vector<std::optional<std::string>> makePronunciations(const std::vector<QString>& words)
{
    std::vector<std::optional<std::string>> made(words.size());
    // Counted before the filter and the library's start, so words that end up with no
    // pronunciation are included.
    wordsGiven += words.size();
    const std::lock_guard lock(libraryMutex());
    if (!startLibrary()) {
        return made;
    }
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!isSpellableWord(words[i])) {
            continue;
        }
        const QByteArray text = words[i].toUtf8();
        // The library moves this pointer past each clause it has read and sets it to null at the
        // end of the text. It points into text, which therefore has to outlive the loop.
        const void* next = text.constData();
        std::string ipa;
        // One clause a call; a word read as several ("R2D2") comes back as several clauses.
        while (next != nullptr) {
            // The bits from 8 up carry the character put between phoneme names, here the "_" that
            // phonesFromIpa() splits at.
            const char* clause =
                espeak_TextToPhonemes(&next, espeakCHARS_UTF8, espeakPHONEMES_IPA | (int('_') << 8));
            if (clause == nullptr) {
                break;
            }
            // Without the space, the last phoneme of one clause and the first of the next would
            // run together into one unknown name.
            if (!ipa.empty()) {
                ipa += ' ';
            }
            ipa += clause;
        }
        made[i] = phonesFromIpa(ipa);
    }
    return made;
}

std::size_t wordsGivenForPronunciation()
{
    return wordsGiven.load();
}

}  // namespace platform::linux_
