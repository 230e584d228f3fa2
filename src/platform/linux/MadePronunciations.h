#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::linux_ {

// Pronunciations for words the recognizer's dictionary lacks, made on this machine from
// espeak-ng's phonemes (its US-English voice) and written in the acoustic model's phones
// ("K UW B ER N EH T IY Z").

// The phones of espeak-ng's IPA phoneme names, one name after another, separated by "_" within
// a word and by spaces between words ("k_j_ˈuː_b_ɚ_n_ˌiː_t_s"). Stress marks are dropped. None
// when a name has no counterpart among the model's phones, or when there is no phoneme at all.
std::optional<std::string> phonesFromIpa(std::string_view ipa);

// Whether a word is written in letters the US-English voice reads as themselves: Latin letters
// (accents included), digits and marks. Words in other scripts it would read letter by letter
// as "Cyrillic letter …", which no speaker says.
bool isSpellableWord(const QString& word);

// The pronunciations of the words, in their order; none for a word that cannot be given one.
// All the words are made in one go. Blocks; safe from any thread (the library is used by one
// thread at a time).
std::vector<std::optional<std::string>> makePronunciations(const std::vector<QString>& words);

// How many words have been handed to makePronunciations in this process, for tests that
// check which words reach espeak-ng. Any thread.
std::size_t wordsGivenForPronunciation();

}  // namespace platform::linux_
