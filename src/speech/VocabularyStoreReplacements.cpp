#include "speech/VocabularyStore.h"

#include "core/SpeechChecks.h"
#include "speech/ReplacementExpression.h"
#include "speech/ReplacementMatcher.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

const icu::Locale& posixLocale()
{
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

QString caseFolded(const QString& text)
{
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; })) {
        return text.toLower();
    }
    return fromIcu(toIcu(text).foldCase(U_FOLD_CASE_DEFAULT));
}

struct PreparedRule {
    qsizetype position = 0;
    QString pattern;
    QString key;
    QString replacement;
    qsizetype length = 0;
    QStringList words;  // the normalised find text's words, as the pattern has them
};

// Every character of the user's text must be literal. Quoting with \Q...\E would break on a
// "\E" inside the text, so each ASCII character other than a letter or digit gets its own
// escape (all of ICU's metacharacters are ASCII); other characters are literal as they stand.
void appendEscapedLiterally(QString& escaped, QStringView word)
{
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool asciiAlnum = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (u >= 0x80 || asciiAlnum) {
            escaped += c;
        } else if (u > 0x20 && u < 0x7f) {
            escaped += u'\\';
            escaped += c;
        } else {
            escaped += QStringLiteral("\\x{%1}").arg(int(u), 0, 16);
        }
    }
}

// Below U+0300 there are no combining marks or surrogates, so in a text without line breaks
// each code unit is a character of its own.
bool oneCharacterPerCodeUnit(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

std::unique_ptr<icu::BreakIterator> makeClusterIterator();

// The cluster iterator is costly to make, so it is made only for a text that needs it.
qsizetype graphemeCount(const QString& text, std::unique_ptr<icu::BreakIterator>& clusters)
{
    if (oneCharacterPerCodeUnit(text)) {
        return text.size();
    }
    if (!clusters) {
        clusters = makeClusterIterator();
    }
    if (!clusters) {
        return text.size();
    }
    const icu::UnicodeString icuText = toIcu(text);
    clusters->setText(icuText);
    qsizetype count = 0;
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; end = clusters->next()) {
        ++count;
    }
    return count;
}

std::unique_ptr<icu::BreakIterator> makeClusterIterator()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> clusters(icu::BreakIterator::createCharacterInstance(posixLocale(), status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return clusters;
}

std::vector<PreparedRule> prepareRules(const QList<VocabularyReplacement>& rules)
{
    std::vector<PreparedRule> prepared;
    prepared.reserve(size_t(rules.size()));
    std::unique_ptr<icu::BreakIterator> clusters;
    for (qsizetype i = 0; i < rules.size(); ++i) {
        const QStringList words = splitIntoWords(rules[i].from);
        if (words.isEmpty()) {
            continue;
        }
        const QString normalized = words.join(u' ');
        const QList<QStringView> pieces = QStringView(normalized).split(u' ', Qt::SkipEmptyParts);
        QString pattern;
        pattern.reserve(normalized.size() * 2 + words.size() * 6);
        for (const QStringView piece : pieces) {
            if (!pattern.isEmpty()) {
                pattern += QStringLiteral("[ \\t]+");
            }
            appendEscapedLiterally(pattern, piece);
        }
        if (pattern.isEmpty()) {
            continue;
        }
        const qsizetype length = graphemeCount(normalized, clusters);
        QStringList pieceTexts;
        pieceTexts.reserve(pieces.size());
        for (const QStringView piece : pieces) {
            pieceTexts.append(piece.toString());
        }
        prepared.push_back({i, std::move(pattern), VocabularyStore::keyOfNormalizedText(normalized),
                            rules[i].to, length, std::move(pieceTexts)});
    }
    return prepared;
}

// FNV-1a over the code units: keys are short, and one table is built for every transcript.
struct KeyHash {
    size_t operator()(const QString& key) const noexcept
    {
        size_t h = 1469598103934665603ull;
        for (const QChar c : key) {
            h = (h ^ c.unicode()) * 1099511628211ull;
        }
        return h;
    }
};

struct RuleTable {
    std::vector<ReplacementAlternative> alternatives;  // in trial order
    ReplacementMatcher matcher;                        // the same rules, in the same order
    std::unordered_map<QString, QString, KeyHash> replacements;
};

// Longest first, list order among equals; of rules with one key only the first counts.
RuleTable orderRules(std::vector<PreparedRule> prepared)
{
    std::vector<size_t> order(prepared.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return prepared[a].length > prepared[b].length; });
    RuleTable table;
    table.alternatives.reserve(prepared.size());
    table.replacements.reserve(prepared.size());
    qsizetype characters = 0;
    for (const PreparedRule& rule : prepared) {
        characters += rule.key.size();
    }
    table.matcher.reserve(characters);
    for (const size_t i : order) {
        PreparedRule& rule = prepared[i];
        if (table.replacements.count(rule.key) != 0) {
            continue;
        }
        table.alternatives.push_back({std::move(rule.pattern), caseFolded(rule.words.first())});
        table.matcher.addRule(rule.words);
        table.replacements.emplace(std::move(rule.key), std::move(rule.replacement));
    }
    return table;
}

// What a rule list turns into before any transcript is seen.
struct PreparedRuleSet {
    QList<VocabularyReplacement> rules;  // as passed; a copy shares the caller's storage
    RuleTable table;
};

// The controller passes the same list for every take, and preparing a thousand rules costs more
// than matching them, so the last prepared set is kept. Only the latest list is worth keeping:
// an edit replaces the list for good. Takes may be replaced on several threads at once.
std::shared_ptr<const PreparedRuleSet> preparedRuleSet(const QList<VocabularyReplacement>& rules)
{
    static std::mutex mutex;
    static std::shared_ptr<const PreparedRuleSet> last;
    {
        const std::lock_guard lock(mutex);
        // Comparing a list with itself (shared storage) is immediate.
        if (last && last->rules == rules) {
            return last;
        }
    }
    auto prepared = std::make_shared<const PreparedRuleSet>(PreparedRuleSet{rules, orderRules(prepareRules(rules))});
    const std::lock_guard lock(mutex);
    last = prepared;
    return prepared;
}

std::unique_ptr<icu::RegexPattern> compile(const QString& expression)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(toIcu(expression), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) {
        return nullptr;
    }
    return pattern;
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString collapsedBlankRuns(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype run = i;
        while (run < text.size() && isBlank(text[run])) {
            ++run;
        }
        if (run - i >= 2) {
            out += u' ';
            i = run;
            continue;
        }
        out += text[i];
        ++i;
    }
    return out;
}

// The first grapheme cluster whose first scalar is a letter: [start, end), or none.
std::optional<std::pair<qsizetype, qsizetype>> firstLetter(const QString& text)
{
    if (oneCharacterPerCodeUnit(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (u_hasBinaryProperty(text[i].unicode(), UCHAR_ALPHABETIC)) {
                return std::make_pair(i, i + 1);
            }
        }
        return std::nullopt;
    }
    const auto clusters = makeClusterIterator();
    if (!clusters) {
        return std::nullopt;
    }
    const icu::UnicodeString icuText = toIcu(text);
    clusters->setText(icuText);
    int32_t start = clusters->first();
    for (int32_t end = clusters->next(); end != icu::BreakIterator::DONE; start = end, end = clusters->next()) {
        if (u_hasBinaryProperty(icuText.char32At(start), UCHAR_ALPHABETIC)) {
            return std::make_pair(qsizetype(start), qsizetype(end));
        }
    }
    return std::nullopt;
}

}  // namespace

namespace {

// The walk over the matches, left to right, whichever way they were found.
QString replacedAlong(const QString& text, const std::vector<ReplacementMatcher::Match>& matches,
                      const RuleTable& table)
{
    if (matches.empty()) {
        return text;
    }
    QString output;
    output.reserve(text.size());
    qsizetype position = 0;
    bool removed = false;
    for (const ReplacementMatcher::Match& match : matches) {
        const qsizetype start = match.start;
        const qsizetype end = match.end;
        if (start < position) {
            continue;
        }
        const QString matched = text.mid(start, end - start);
        const auto found = table.replacements.find(VocabularyStore::key(matched));
        const QString replacement = found != table.replacements.end() ? found->second : matched;
        if (!replacement.isEmpty()) {
            output += QStringView(text).mid(position, start - position);
            output += replacement;
            position = end;
            continue;
        }
        removed = true;
        const VocabularyStore::Span span = VocabularyStore::removalRange(text, start, end - start, position);
        if (span.start > position) {
            output += QStringView(text).mid(position, span.start - position);
        }
        position = span.start + span.length;
    }
    output += QStringView(text).mid(position);

    if (!removed) {
        return output;
    }
    output = collapsedBlankRuns(output).trimmed();
    return VocabularyStore::startsWithUppercaseLetter(text) ? VocabularyStore::uppercasingFirstLetter(output)
                                                            : output;
}

}  // namespace

QString VocabularyStore::applyReplacements(const QString& text, const QList<VocabularyReplacement>& rules)
{
    const std::shared_ptr<const PreparedRuleSet> prepared = preparedRuleSet(rules);
    const RuleTable& table = prepared->table;
    if (table.matcher.isEmpty()) {
        return text;
    }
    return replacedAlong(text, table.matcher.matches(text), table);
}

QString applyReplacementsWith(const QString& text, const QList<VocabularyReplacement>& rules,
                              ReplacementExpressionForm form)
{
    const std::shared_ptr<const PreparedRuleSet> prepared = preparedRuleSet(rules);
    const RuleTable& table = prepared->table;
    const QString expression = combinedReplacementExpression(table.alternatives, text, form);
    if (expression.isEmpty()) {
        return text;
    }
    const auto pattern = compile(expression);
    if (!pattern) {
        return text;
    }
    const icu::UnicodeString input = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status)) {
        return text;
    }
    std::vector<ReplacementMatcher::Match> matches;
    while (matcher->find(status) && U_SUCCESS(status)) {
        matches.push_back({matcher->start(status), matcher->end(status)});
    }
    return replacedAlong(text, matches, table);
}

VocabularyStore::Span VocabularyStore::removalRange(const QString& text, qsizetype start, qsizetype length,
                                                    qsizetype position)
{
    const qsizetype n = text.size();
    qsizetype end = start + length;
    if (end < n && (text[end] == u',' || text[end] == u'.')) {
        ++end;
    }
    if (end < n && isBlank(text[end])) {
        return {start, end + 1 - start};
    }
    if (position < start && start > 0 && isBlank(text[start - 1])) {
        return {start - 1, end - (start - 1)};
    }
    return {start, end - start};
}

bool VocabularyStore::startsWithUppercaseLetter(const QString& text)
{
    const auto letter = firstLetter(text);
    if (!letter) {
        return false;
    }
    const icu::UnicodeString character = toIcu(text.mid(letter->first, letter->second - letter->first));
    icu::UnicodeString upper = character;
    icu::UnicodeString lower = character;
    upper.toUpper(posixLocale());
    lower.toLower(posixLocale());
    return upper == character && lower != character;
}

QString VocabularyStore::uppercasingFirstLetter(const QString& text)
{
    const auto letter = firstLetter(text);
    if (!letter) {
        return text;
    }
    icu::UnicodeString character = toIcu(text.mid(letter->first, letter->second - letter->first));
    character.toUpper(posixLocale());
    return text.left(letter->first) + fromIcu(character) + text.mid(letter->second);
}
