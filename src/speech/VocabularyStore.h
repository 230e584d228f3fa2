#pragma once

#include "speech/VocabularyDocument.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The vocabulary on disk and the pure operations on its two lists. The lists in memory are
// the truth; every save writes them whole. Main thread.
struct VocabularyStore {
    QString fileURL;  // path of "vocabulary.json"

    static VocabularyStore inApplicationSupport();

    // The stored document, or the empty one when the file is missing, unreadable or
    // undecodable (the file is left where it is). Used as read: no deduplication.
    VocabularyDocument load() const;
    // Sets a damaged file aside, then writes the document atomically. Throws DocumentError.
    void save(const QList<VocabularyWord>& words, const QList<VocabularyReplacement>& replacements,
              const QDateTime& now) const;
    // Moves an undecodable "vocabulary.json" aside; throws DocumentError when the move fails.
    void quarantineCorruptFile(const QDateTime& now) const;

    // The text's words joined by single spaces; none when it has no words.
    static std::optional<QString> normalizedKey(const QString& text);
    // The normalised text in lower case ("en_US_POSIX"), in composed form so that canonically
    // equivalent texts give equal keys; empty when the text has no words.
    static QString key(const QString& text);
    // The key of a text that is already normalised.
    static QString keyOfNormalizedText(const QString& normalized);

    // Adds a word, or replaces the text of the first word with the same key. A word is kept
    // trimmed and in normal form C.
    static QList<VocabularyWord> addWord(const QString& text, const QUuid& id, QList<VocabularyWord> words);
    // Edits a word: an empty text removes it; other words with the new key are dropped.
    static QList<VocabularyWord> updateWord(const QUuid& id, const QString& text, QList<VocabularyWord> words);
    // Adds a rule, or overwrites the first rule with the same key.
    static QList<VocabularyReplacement> addReplacement(const QString& from, const QString& to, const QUuid& id,
                                                       QList<VocabularyReplacement> rules);
    // Edits a rule: a find text without words removes it; other rules with the new key are dropped.
    static QList<VocabularyReplacement> updateReplacement(const QUuid& id, const QString& from, const QString& to,
                                                          QList<VocabularyReplacement> rules);

    // Applies the rules in one pass: whole words and phrases, ignoring case, longest rule
    // first, the replacement text inserted literally. A rule with an empty replacement
    // removes the match with a following comma or full stop and one adjoining blank, after
    // which the spacing is tidied and a leading capital restored. Never fails.
    static QString applyReplacements(const QString& text, const QList<VocabularyReplacement>& rules);

    struct Span {
        qsizetype start = 0;
        qsizetype length = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // What a removal deletes for the match at [start, start + length), given the position up
    // to which the input has been consumed. Offsets are UTF-16 code units.
    static Span removalRange(const QString& text, qsizetype start, qsizetype length, qsizetype position);
    static bool startsWithUppercaseLetter(const QString& text);
    static QString uppercasingFirstLetter(const QString& text);
};
