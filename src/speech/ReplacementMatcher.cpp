#include "speech/ReplacementMatcher.h"

#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <climits>

namespace {

// The edge of a run of spaces and tabs between two words of a rule; above every code point.
constexpr char32_t kBlankRun = 0x110000;

bool isBlank(char16_t u)
{
    return u == u' ' || u == u'\t';
}

// Letters and numbers as the expression's boundary class sees them under case-insensitive
// matching: the engine closes the class over case, and of what that adds it keeps the single
// characters (U+0345, whose case folding is a Greek iota).
const icu::UnicodeSet& wordCharacters()
{
    static const icu::UnicodeSet set = [] {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeSet characters(icu::UnicodeString(u"[\\p{L}\\p{N}]"), status);
        characters.closeOver(USET_CASE_INSENSITIVE);
        characters.removeAllStrings();
        characters.freeze();
        return characters;
    }();
    return set;
}

bool isWordCharacter(UChar32 c)
{
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    }
    return wordCharacters().contains(c);
}

// The full case folding of one code point; the engine compares the folded text with the folded
// words. Returns the number of code points written (at most a few).
struct Folding {
    UChar32 codePoints[8];
    int count = 0;
};

Folding folded(UChar32 c)
{
    Folding folding;
    if (c < 0x80) {
        folding.codePoints[0] = (c >= u'A' && c <= u'Z') ? c + 32 : c;
        folding.count = 1;
        return folding;
    }
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, c);
    UChar target[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strFoldCase(target, 32, source, sourceLength, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || length <= 0 || length > 32) {
        folding.codePoints[0] = c;
        folding.count = 1;
        return folding;
    }
    for (int32_t i = 0; i < length && folding.count < 8;) {
        U16_NEXT(target, i, length, folding.codePoints[folding.count]);
        ++folding.count;
    }
    return folding;
}

uint64_t edgeKey(int32_t node, char32_t edge)
{
    return (uint64_t(uint32_t(node)) << 21) | edge;
}

}  // namespace

int32_t ReplacementMatcher::child(int32_t node, char32_t edge) const
{
    const auto found = children_.find(edgeKey(node, edge));
    return found == children_.end() ? -1 : found->second;
}

int32_t ReplacementMatcher::addChild(int32_t node, char32_t edge)
{
    const auto [found, added] = children_.try_emplace(edgeKey(node, edge), int32_t(ruleEndingAt_.size()));
    if (added) {
        ruleEndingAt_.push_back(-1);
    }
    return found->second;
}

void ReplacementMatcher::reserve(qsizetype characters)
{
    children_.reserve(size_t(characters));
    ruleEndingAt_.reserve(size_t(characters) + 1);
}

void ReplacementMatcher::addRule(const QStringList& words)
{
    int32_t node = 0;
    for (qsizetype w = 0; w < words.size(); ++w) {
        if (w > 0) {
            node = addChild(node, kBlankRun);
        }
        const QString& word = words[w];
        const auto* units = reinterpret_cast<const char16_t*>(word.utf16());
        const qsizetype size = word.size();
        for (qsizetype i = 0; i < size;) {
            UChar32 c = 0;
            U16_NEXT(units, i, size, c);
            const Folding folding = folded(c);
            for (int f = 0; f < folding.count; ++f) {
                node = addChild(node, char32_t(folding.codePoints[f]));
            }
        }
    }
    if (node != 0 && ruleEndingAt_[size_t(node)] < 0) {
        ruleEndingAt_[size_t(node)] = rules_;
    }
    ++rules_;
}

// The end of the first rule in trial order that matches at start, or -1. The text is walked
// one character at a time, each character as its case folding; a word may end only where a
// character does. Between words a whole run of blanks is taken, as the next word cannot begin
// with a blank.
qsizetype ReplacementMatcher::endOfFirstRuleAt(const char16_t* units, qsizetype size, qsizetype start) const
{
    int32_t node = 0;
    int32_t bestRule = INT32_MAX;
    qsizetype bestEnd = -1;
    qsizetype position = start;
    while (position < size) {
        if (isBlank(units[position])) {
            node = child(node, kBlankRun);
            if (node < 0) {
                break;
            }
            while (position < size && isBlank(units[position])) {
                ++position;
            }
            continue;
        }
        qsizetype after = position;
        UChar32 c = 0;
        U16_NEXT(units, after, size, c);
        const Folding folding = folded(c);
        for (int f = 0; f < folding.count && node >= 0; ++f) {
            node = child(node, char32_t(folding.codePoints[f]));
        }
        if (node < 0) {
            break;
        }
        position = after;
        const int32_t rule = ruleEndingAt_[size_t(node)];
        if (rule >= 0 && rule < bestRule) {
            UChar32 next = 0;
            qsizetype i = position;
            if (i < size) {
                U16_NEXT(units, i, size, next);
            }
            if (position >= size || !isWordCharacter(next)) {
                bestRule = rule;
                bestEnd = position;
            }
        }
    }
    return bestEnd;
}

std::vector<ReplacementMatcher::Match> ReplacementMatcher::matches(const QString& text) const
{
    std::vector<Match> found;
    if (rules_ == 0) {
        return found;
    }
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype size = text.size();
    bool afterWordCharacter = false;
    qsizetype start = 0;
    while (start < size) {
        qsizetype next = start;
        UChar32 c = 0;
        U16_NEXT(units, next, size, c);
        if (!afterWordCharacter) {
            const qsizetype end = endOfFirstRuleAt(units, size, start);
            if (end > start) {
                found.push_back({start, end});
                // What precedes the next place is the match's last code point.
                qsizetype last = end;
                UChar32 previous = 0;
                U16_PREV(units, 0, last, previous);
                afterWordCharacter = isWordCharacter(previous);
                start = end;
                continue;
            }
        }
        afterWordCharacter = isWordCharacter(c);
        start = next;
    }
    return found;
}
