/*
 * Edits the word and rule lists by value: each operation changes its own copy and returns it, so
 * the caller must keep the result. Entries count as the same when key() gives equal texts,
 * whatever their ids. The two update functions fall back on the matching add function, with a
 * fresh id, when the id they are given is not in the list.
 */
#include "speech/VocabularyStore.h"

#include "core/ComposedText.h"
#include "core/SpeechChecks.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace {

// Compares UTF-16 units. Surrogates lie above both limits used here, so text with characters
// beyond U+FFFF takes the full route.
bool allBelow(const QString& text, char16_t limit)
{
    return std::all_of(text.begin(), text.end(), [limit](QChar c) { return c.unicode() < limit; });
}

QString lowercasedPosix(const QString& text)
{
    // Keys are computed for every rule on every transcript; plain ASCII needs no ICU.
    if (allBelow(text, 0x80)) {
        return text.toLower();
    }
    static const icu::Locale posix("en_US_POSIX");
    icu::UnicodeString icuText(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    icuText.toLower(posix);
    // This constructor copies the characters, which it must, as icuText and its buffer end with
    // the function.
    return QString(reinterpret_cast<const QChar*>(icuText.getBuffer()), icuText.length());
}

}  // namespace

std::optional<QString> VocabularyStore::normalizedKey(const QString& text)
{
    const QStringList words = splitIntoWords(text);
    if (words.isEmpty()) {
        return std::nullopt;
    }
    return words.join(u' ');
}

QString VocabularyStore::key(const QString& text)
{
    const auto normalized = normalizedKey(text);
    return normalized ? keyOfNormalizedText(*normalized) : QString();
}

QString VocabularyStore::keyOfNormalizedText(const QString& normalized)
{
    // E followed by U+0301 becomes e and U+0301 here, then U+00E9 by composition, which is also
    // the key of the single letter U+00C9.
    QString lower = lowercasedPosix(normalized);
    // Nothing below the combining marks at U+0300 composes or decomposes.
    return allBelow(lower, 0x300) ? lower : lower.normalized(QString::NormalizationForm_C);
}

QList<VocabularyWord> VocabularyStore::addWord(const QString& text, const QUuid& id, QList<VocabularyWord> words)
{
    // Kept composed, so that a word typed with a combining mark is written as the one typed
    // with the precomposed letter.
    const QString trimmed = composedText(text.trimmed());
    if (trimmed.isEmpty()) {
        return words;
    }
    const QString wanted = key(trimmed);
    for (VocabularyWord& word : words) {
        if (key(word.text) == wanted) {
            // The entry found keeps its own id and place; the id passed in serves only for an
            // appended word. Later entries with the same key stay.
            word.text = trimmed;
            return words;
        }
    }
    words.append({id, trimmed});
    return words;
}

QList<VocabularyWord> VocabularyStore::updateWord(const QUuid& id, const QString& text, QList<VocabularyWord> words)
{
    const QString trimmed = composedText(text.trimmed());
    if (trimmed.isEmpty()) {
        words.removeIf([&](const VocabularyWord& word) { return word.id == id; });
        return words;
    }
    const QString wanted = key(trimmed);
    QList<VocabularyWord> filtered;
    for (const VocabularyWord& word : words) {
        // The id test keeps the edited word itself: without it, changing only its case would drop
        // it, as its old key equals the new one.
        if (word.id == id || key(word.text) != wanted) {
            filtered.append(word);
        }
    }
    for (VocabularyWord& word : filtered) {
        if (word.id == id) {
            word.text = trimmed;
            return filtered;
        }
    }
    // Passes on the full list, not the filtered one, so that addWord() can still find a word with
    // this key and rewrite it in place.
    return addWord(trimmed, QUuid::createUuid(), std::move(words));
}

QList<VocabularyReplacement> VocabularyStore::addReplacement(const QString& from, const QString& to, const QUuid& id,
                                                             QList<VocabularyReplacement> rules)
{
    const auto normalized = normalizedKey(from);
    // Without words to find, the list comes back unchanged; updateReplacement() takes the same
    // input as a removal.
    if (!normalized) {
        return rules;
    }
    const QString trimmedTo = to.trimmed();
    const QString wanted = key(*normalized);
    for (VocabularyReplacement& rule : rules) {
        if (key(rule.from) == wanted) {
            rule.from = *normalized;
            rule.to = trimmedTo;
            return rules;
        }
    }
    rules.append({id, *normalized, trimmedTo});
    return rules;
}

QList<VocabularyReplacement> VocabularyStore::updateReplacement(const QUuid& id, const QString& from, const QString& to,
                                                                QList<VocabularyReplacement> rules)
{
    const auto normalized = normalizedKey(from);
    if (!normalized) {
        rules.removeIf([&](const VocabularyReplacement& rule) { return rule.id == id; });
        return rules;
    }
    const QString trimmedTo = to.trimmed();
    const QString wanted = key(*normalized);
    // With rules for "a" and "b", changing "b" to "A" drops the first and leaves one rule, with
    // the id of the second.
    QList<VocabularyReplacement> filtered;
    for (const VocabularyReplacement& rule : rules) {
        if (rule.id == id || key(rule.from) != wanted) {
            filtered.append(rule);
        }
    }
    for (VocabularyReplacement& rule : filtered) {
        if (rule.id == id) {
            rule.from = *normalized;
            rule.to = trimmedTo;
            return filtered;
        }
    }
    // As in updateWord(), the unfiltered rules go on, so a rule with this key is overwritten and
    // keeps its id; the new id is used only if none has it.
    return addReplacement(*normalized, trimmedTo, QUuid::createUuid(), std::move(rules));
}
