#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <unordered_map>
#include <vector>

// The matches of the replacement rules in a text, found by walking a table of the rules'
// case-folded words from each place a match can begin. It finds exactly what the combined
// expression of the rules finds under the engine's case-insensitive matching (each rule's
// words separated by runs of spaces and tabs, no letter or number on either side, at each
// place the first rule in trial order that matches, then on after its end), at a cost that
// grows with the text and the length of the rules that match, not with their number.
class ReplacementMatcher {
public:
    struct Match {
        qsizetype start = 0;
        qsizetype end = 0;
        friend bool operator==(const Match&, const Match&) = default;
    };

    // Rules are added in trial order: of the rules that match at one place, the one added
    // first wins. A rule's words must be non-empty and hold no space or tab.
    void addRule(const QStringList& words);
    // Room for rules of this many characters in all, so that adding them does not regrow the table.
    void reserve(qsizetype characters);
    bool isEmpty() const { return rules_ == 0; }

    // The non-overlapping matches, left to right; offsets are UTF-16 code units.
    std::vector<Match> matches(const QString& text) const;

private:
    int32_t child(int32_t node, char32_t edge) const;
    int32_t addChild(int32_t node, char32_t edge);
    qsizetype endOfFirstRuleAt(const char16_t* units, qsizetype size, qsizetype start) const;

    // Per node: the trial index of the first rule whose words end there, or -1.
    std::vector<int32_t> ruleEndingAt_ = {-1};
    std::unordered_map<uint64_t, int32_t> children_;
    int32_t rules_ = 0;
};
