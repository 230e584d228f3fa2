#pragma once

#include "speech/VocabularyReplacement.h"

#include <QList>
#include <QString>

#include <vector>

// One rule's alternative in the combined expression of the replacement rules.
struct ReplacementAlternative {
    QString pattern;          // the rule's words, escaped, joined by "[ \t]+"
    QString foldedFirstWord;  // its first word, case-folded: every match begins with its fold
};

// How the combined expression is written. Both forms match exactly the same spans:
// - plain: one alternative per rule between the two boundary assertions, as they are;
// - dispatched: only the rules whose first word can occur in the text, grouped by the first
//   character a match can start with, the groups behind a balanced tree of one-character
//   look-aheads, and the boundary classes spelled out case-sensitively. Rules of different
//   groups can never match at the same position, so the engine's first-alternative-wins order
//   is unchanged, but it tries a handful of rules per position instead of all of them, and the
//   compile skips the costly case closure of the letter classes.
enum class ReplacementExpressionForm { plain, dispatched };

QString combinedReplacementExpression(const std::vector<ReplacementAlternative>& alternatives, const QString& text,
                                      ReplacementExpressionForm form);

// The replacement pass run by the engine's regular expressions, with a chosen form of the
// expression. VocabularyStore::applyReplacements finds the same matches through a table of the
// rules' words, which does not slow down with the number of rules; this pass is what it is
// checked and measured against.
QString applyReplacementsWith(const QString& text, const QList<VocabularyReplacement>& rules,
                              ReplacementExpressionForm form);
