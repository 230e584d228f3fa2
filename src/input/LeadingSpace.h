#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A transcript arrives as a sentence: capitalised, without a leading space. Pasted into the
// middle of text it would read wrongly, so before a paste the first letter's case and a
// leading space are fitted to the text before the caret. Characters are user-perceived
// characters (grapheme clusters).
namespace LeadingSpace {

// The last successful paste; it stands in for the character before an unreadable caret.
struct RecentInsertion {
    qint64 pid = 0;
    std::optional<QString> windowKey;
    QString lastCharacter;
    double time = 0;  // monotonic seconds of the paste

    friend bool operator==(const RecentInsertion&, const RecentInsertion&) = default;
};

// No space goes before these: . , ; : ! ? )
bool isNoSpaceBefore(const QString& character);
// No space goes after these openers when they were read at the caret.
bool isOpener(const QString& character);

// The text, or a space and the text when it follows `previous` without a space between.
QString apply(const QString& text, const QString& previous, bool checkOpeners);

}  // namespace LeadingSpace

// The text with its first letter's case fitted to the context: upper case at a sentence start,
// lower case mid-sentence (except the pronoun I, acronyms and mixed-case words). No context
// (unreadable) leaves the text unchanged.
QString matchCaseToContext(const QString& text, const std::optional<QString>& textBeforeCaret);
// Whether text typed after the context starts a sentence.
bool contextStartsSentence(const QString& context);
// The pronoun I and its contractions (I'm, I'll, I’d); not It, If, In.
bool beginsWithPronounI(const QString& word);

// Grapheme helpers shared by the rules: the first and last user-perceived character.
QString firstCharacter(const QString& text);
QString lastCharacter(const QString& text);
bool isWhiteSpaceCharacter(const QString& character);
