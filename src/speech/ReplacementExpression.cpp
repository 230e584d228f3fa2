#include "speech/ReplacementExpression.h"

#include <QHash>

#include <unicode/uniset.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString codePointEscape(UChar32 c)
{
    return QStringLiteral("\\x{%1}").arg(uint(c), 0, 16);
}

// For each code point f: the code points whose full case folding begins with f (f itself
// aside). Derived from the Unicode data once; it does not depend on any rule.
const QHash<UChar32, QList<UChar32>>& foldPreimages()
{
    static const QHash<UChar32, QList<UChar32>> table = [] {
        QHash<UChar32, QList<UChar32>> preimages;
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeSet changing(icu::UnicodeString(u"[:Changes_When_Casefolded:]"), status);
        if (U_FAILURE(status)) {
            return preimages;
        }
        for (int32_t range = 0; range < changing.getRangeCount(); ++range) {
            for (UChar32 c = changing.getRangeStart(range); c <= changing.getRangeEnd(range); ++c) {
                icu::UnicodeString folded(c);
                folded.foldCase(U_FOLD_CASE_DEFAULT);
                if (!folded.isEmpty() && folded.char32At(0) != c) {
                    preimages[folded.char32At(0)].append(c);
                }
            }
        }
        return preimages;
    }();
    return table;
}

// A set of the text's case-folded 1-, 2- and 3-grams, as bits of a hash table: a gram that is
// absent is certainly not in the text; one that is present may be (hash collisions).
class GramFilter {
public:
    explicit GramFilter(const icu::UnicodeString& folded)
    {
        const int32_t n = folded.length();
        quint64 size = 1024;
        while (size < quint64(n) * 24) {
            size *= 2;
        }
        mask_ = size - 1;
        bits_.assign(size / 64, 0);
        const char16_t* units = folded.getBuffer();
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t length = 1; length <= 3 && i + length <= n; ++length) {
                set(hash(units + i, length));
            }
        }
    }

    // False only when some gram of the word is certainly not in the text.
    bool mayContain(QStringView word) const
    {
        const char16_t* units = word.utf16();
        const int32_t n = int32_t(word.size());
        if (n <= 3) {
            return n == 0 || test(hash(units, n));
        }
        for (int32_t i = 0; i + 3 <= n; ++i) {
            if (!test(hash(units + i, 3))) {
                return false;
            }
        }
        return true;
    }

private:
    static quint64 hash(const char16_t* units, int32_t length)
    {
        quint64 h = quint64(length) * 0x9E3779B97F4A7C15ull;
        for (int32_t i = 0; i < length; ++i) {
            h = (h ^ units[i]) * 0xBF58476D1CE4E5B9ull;
            h ^= h >> 31;
        }
        return h;
    }
    void set(quint64 h) { bits_[(h & mask_) >> 6] |= 1ull << (h & 63); }
    bool test(quint64 h) const { return bits_[(h & mask_) >> 6] & (1ull << (h & 63)); }

    quint64 mask_ = 0;
    std::vector<quint64> bits_;
};

const QString kPlainOpening = QStringLiteral("(?<![\\p{L}\\p{N}])(?:");
const QString kPlainClosing = QStringLiteral(")(?![\\p{L}\\p{N}])");
// Under case-insensitive matching ICU closes the classes over case, which adds exactly one
// character to letters and numbers: U+0345, whose case folding is a Greek iota. Naming it and
// switching the option off inside the assertions keeps their meaning and spares the closure.
const QString kDispatchedOpening = QStringLiteral("(?-i:(?<![\\p{L}\\p{N}\\x{345}]))(?:");
const QString kDispatchedClosing = QStringLiteral(")(?-i:(?![\\p{L}\\p{N}\\x{345}]))");

QString plainExpression(const std::vector<ReplacementAlternative>& alternatives)
{
    QStringList patterns;
    for (const ReplacementAlternative& alternative : alternatives) {
        patterns.append(alternative.pattern);
    }
    return kPlainOpening + patterns.join(u'|') + kPlainClosing;
}

struct RuleGroup {
    UChar32 first;         // the first code point of a match, case-folded
    QString characters;    // the characters whose case folding begins with it, escaped
    QStringList patterns;  // in trial order
};

QString charactersFoldingTo(UChar32 first)
{
    QString characters = codePointEscape(first);
    for (const UChar32 c : foldPreimages().value(first)) {
        characters += codePointEscape(c);
    }
    return characters;
}

// A look-ahead that lets through only a character whose case folding begins with one of the
// groups' first code points.
QString firstCharacterGuard(const std::vector<RuleGroup>& groups, size_t begin, size_t end)
{
    QString guard = QStringLiteral("(?-i:(?=[");
    for (size_t i = begin; i < end; ++i) {
        guard += groups[i].characters;
    }
    return guard + QStringLiteral("]))");
}

// The groups as a balanced tree of guards, so that a position is tested against a few
// guards rather than one guard per group.
QString groupTree(const std::vector<RuleGroup>& groups, size_t begin, size_t end)
{
    const QString guard = firstCharacterGuard(groups, begin, end);
    if (end - begin == 1) {
        return guard + QStringLiteral("(?:") + groups[begin].patterns.join(u'|') + u')';
    }
    const size_t middle = begin + (end - begin) / 2;
    return guard + QStringLiteral("(?:") + groupTree(groups, begin, middle) + u'|' + groupTree(groups, middle, end) +
           u')';
}

QString dispatchedExpression(const std::vector<ReplacementAlternative>& alternatives, const QString& text)
{
    const GramFilter grams(toIcu(text).foldCase(U_FOLD_CASE_DEFAULT));
    // Groups keep the trial order of their rules; the order of the groups does not matter.
    std::map<UChar32, QStringList> groups;
    for (const ReplacementAlternative& alternative : alternatives) {
        const QStringView folded = alternative.foldedFirstWord;
        if (folded.isEmpty()) {
            continue;
        }
        UChar32 first = 0;
        qsizetype firstUnits = 0;
        U16_NEXT(folded.utf16(), firstUnits, folded.size(), first);
        // A single character may also match through the engine's case closure: keep it.
        const bool singleCharacter = firstUnits == folded.size();
        if (!singleCharacter && !grams.mayContain(folded)) {
            continue;
        }
        groups[first].append(alternative.pattern);
    }
    if (groups.empty()) {
        return {};
    }
    std::vector<RuleGroup> tree;
    tree.reserve(groups.size());
    for (auto& [first, patterns] : groups) {
        tree.push_back({first, charactersFoldingTo(first), std::move(patterns)});
    }
    return kDispatchedOpening + groupTree(tree, 0, tree.size()) + kDispatchedClosing;
}

}  // namespace

QString combinedReplacementExpression(const std::vector<ReplacementAlternative>& alternatives, const QString& text,
                                      ReplacementExpressionForm form)
{
    if (alternatives.empty()) {
        return {};
    }
    return form == ReplacementExpressionForm::plain ? plainExpression(alternatives)
                                                    : dispatchedExpression(alternatives, text);
}
