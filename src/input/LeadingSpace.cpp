/*
 * Fits a transcript to the text before the caret by changing the case of its first letter and
 * adding a leading space. The rules work on grapheme clusters, each held as a QString, which ICU's
 * break iterator cuts from the text. Small classifiers for letters, case, sentence ends and marks
 * sit on top, and the public functions combine them. The functions keep no state between calls
 * apart from one constant locale. Case has to be fitted before the space is added, since
 * matchCaseToContext leaves a text that begins with a space unchanged.
 */
#include "input/LeadingSpace.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace {

const icu::Locale& posixLocale()
{
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The user-perceived characters of a text, in order.
std::vector<QString> graphemes(const QString& text)
{
    std::vector<QString> result;
    if (text.isEmpty()) {
        return result;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(posixLocale(), status));
    // Without an iterator, each UTF-16 unit counts as a character, so callers still get a
    // non-empty list for a non-empty text.
    if (U_FAILURE(status)) {
        for (QChar c : text) {
            result.emplace_back(c);
        }
        return result;
    }
    const icu::UnicodeString icuText = toIcu(text);
    // The iterator refers to icuText rather than copying it, so the string has to live until the
    // loop ends.
    it->setText(icuText);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // ICU boundaries are UTF-16 offsets and index the QString directly. The letter e followed
        // by a combining accent has boundaries 0 and 2 and gives one entry of two units.
        result.push_back(text.mid(start, end - start));
    }
    return result;
}

UChar32 firstScalar(const QString& character)
{
    if (character.isEmpty()) {
        return 0;
    }
    const QChar high = character.at(0);
    if (high.isHighSurrogate() && character.size() > 1 && character.at(1).isLowSurrogate()) {
        return static_cast<UChar32>(QChar::surrogateToUcs4(high, character.at(1)));
    }
    return high.unicode();
}

bool isSingleScalar(const QString& character)
{
    // The length is 1 up to U+FFFF and 2 above it. An empty string yields scalar 0 with length 1,
    // which differs from its size of 0, so it does not count as a single scalar.
    const int units = U16_LENGTH(firstScalar(character));
    return character.size() == units;
}

bool hasProperty(const QString& character, UProperty property)
{
    return !character.isEmpty() && u_hasBinaryProperty(firstScalar(character), property);
}

QString upper(const QString& character)
{
    icu::UnicodeString text = toIcu(character);
    return fromIcu(text.toUpper(posixLocale()));
}

QString lower(const QString& character)
{
    icu::UnicodeString text = toIcu(character);
    return fromIcu(text.toLower(posixLocale()));
}

bool isLetter(const QString& character)
{
    return hasProperty(character, UCHAR_ALPHABETIC);
}

bool isLowercase(const QString& character)
{
    if (isSingleScalar(character)) {
        return hasProperty(character, UCHAR_LOWERCASE);
    }
    // A cluster of several scalars has no single property to look up, so case is found by mapping.
    // The second comparison excludes caseless clusters, which both mappings leave unchanged.
    return lower(character) == character && upper(character) != character;
}

bool isUppercase(const QString& character)
{
    if (isSingleScalar(character)) {
        return hasProperty(character, UCHAR_UPPERCASE);
    }
    return upper(character) == character && lower(character) != character;
}

bool isOneOf(const QString& character, std::initializer_list<char16_t> members)
{
    // The members are single UTF-16 units, so a mark that carries a combining accent matches none
    // of them.
    if (character.size() != 1) {
        return false;
    }
    for (char16_t member : members) {
        if (character.at(0).unicode() == member) {
            return true;
        }
    }
    return false;
}

bool isLineBreak(const QString& character)
{
    // CR LF forms one cluster, and its first scalar, 0x000D, is enough to recognise it.
    switch (firstScalar(character)) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return !character.isEmpty();
    default:
        return false;
    }
}

bool isSentenceEnd(const QString& character)
{
    return isOneOf(character, {u'.', u'!', u'?', u'\u2026'});
}

bool isClosingMark(const QString& character)
{
    return isOneOf(character, {u'"', u'\'', u'\u201D', u'\u2019', u')', u']', u'}', u'\u00BB'});
}

bool isApostropheMark(const QString& character)
{
    return isOneOf(character, {u'\'', u'\u2019'});
}

}  // namespace

QString firstCharacter(const QString& text)
{
    const auto characters = graphemes(text);
    return characters.empty() ? QString() : characters.front();
}

QString lastCharacter(const QString& text)
{
    const auto characters = graphemes(text);
    return characters.empty() ? QString() : characters.back();
}

bool isWhiteSpaceCharacter(const QString& character)
{
    return hasProperty(character, UCHAR_WHITE_SPACE);
}

namespace LeadingSpace {

bool isNoSpaceBefore(const QString& character)
{
    return isOneOf(character, {u'.', u',', u';', u':', u'!', u'?', u')'});
}

bool isOpener(const QString& character)
{
    return isOneOf(character, {u'(', u'[', u'{', u'<', u'"', u'\'', u'`', u'\u201C', u'\u2018', u'\u00AB',
                               u'\u2039', u'\u300C', u'\u300E'});
}

QString apply(const QString& text, const QString& previous, bool checkOpeners)
{
    if (text.isEmpty()) {
        return text;
    }
    const QString first = firstCharacter(text);
    if (isWhiteSpaceCharacter(first) || isNoSpaceBefore(first)) {
        return text;
    }
    if (isWhiteSpaceCharacter(previous)) {
        return text;
    }
    // An empty previous is neither white space nor an opener and would lead to a space, so a
    // caller at the start of a text skips this function, as TextInserter::finalText does.
    if (checkOpeners && isOpener(previous)) {
        return text;
    }
    return QStringLiteral(" ") + text;
}

}  // namespace LeadingSpace

// Walks back from the caret to the first character that decides. In a context ending with Stop."
// and a space, the space and the quote mark are passed over and the full stop gives true; after a
// plain word the last letter gives false. A context that runs out undecided, such as an empty one,
// gives true.
bool contextStartsSentence(const QString& context)
{
    const auto characters = graphemes(context);
    bool rightWasClosingMark = false;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        const QString& character = *it;
        // Has to come before the white space test, because line breaks are white space too and
        // would be skipped there.
        if (isLineBreak(character)) {
            return true;
        }
        if (isWhiteSpaceCharacter(character)) {
            // White space to the left of a mark shows that the mark opens something, as in: He
            // said "
            if (rightWasClosingMark) {
                return false;
            }
            continue;
        }
        if (isSentenceEnd(character)) {
            return true;
        }
        if (isClosingMark(character)) {
            rightWasClosingMark = true;
            continue;
        }
        return false;
    }
    return true;
}

bool beginsWithPronounI(const QString& word)
{
    const auto characters = graphemes(word);
    if (characters.empty() || characters.front() != QStringLiteral("I")) {
        return false;
    }
    return characters.size() == 1 || isApostropheMark(characters[1]);
}

QString matchCaseToContext(const QString& text, const std::optional<QString>& textBeforeCaret)
{
    if (!textBeforeCaret || text.isEmpty()) {
        return text;
    }
    const auto characters = graphemes(text);
    const QString& first = characters.front();
    if (!isLetter(first)) {
        return text;
    }
    const QString rest = text.mid(first.size());
    if (contextStartsSentence(*textBeforeCaret)) {
        return isLowercase(first) ? upper(first) + rest : text;
    }
    if (!isUppercase(first)) {
        return text;
    }
    QString word;
    std::vector<QString> furtherLetters;
    // Collects the first word, taking apostrophes as part of it. Marks stay out of furtherLetters
    // because they are not lowercase and would make Don't look like a mixed-case word.
    for (size_t i = 0; i < characters.size(); ++i) {
        const QString& character = characters[i];
        const bool mark = isApostropheMark(character);
        if (!mark && !isLetter(character)) {
            break;
        }
        word += character;
        if (i > 0 && !mark) {
            furtherLetters.push_back(character);
        }
    }
    if (beginsWithPronounI(word)) {
        return text;
    }
    if (furtherLetters.empty()) {
        // A lone letter is lowered, so A plan becomes a plan. A letter followed only by an
        // apostrophe mark stays as it is.
        return word == first ? lower(first) + rest : text;
    }
    for (const QString& letter : furtherLetters) {
        // One further capital keeps the whole text unchanged: NASA and O'Brien stay, while Hello
        // becomes hello.
        if (!isLowercase(letter)) {
            return text;
        }
    }
    return lower(first) + rest;
}
