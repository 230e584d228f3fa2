/*
 * Splits a chord's display text into keycap texts and counts characters as a reader sees them.
 * Both work on the text alone and keep no state.
 */
#include "hud/HotkeyChips.h"

#include "input/HotkeyChord.h"

#include <QTextBoundaryFinder>

namespace {

// Passes each grapheme cluster as a view into the text, so a letter with a combining accent is one
// call. Empty text gives no call.
template <typename Fn>
void forEachCharacter(const QString& text, Fn fn)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        fn(QStringView(text).mid(start, end - start));
        start = end;
    }
}

bool isModifierName(QStringView part)
{
    for (const auto& [bit, name] : HotkeyChord::modifierNames()) {
        if (part.trimmed() == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList hotkeyChips(const QString& displayText)
{
    QStringList chips;
    // The parts that are not modifier names are joined again, so a key whose name holds the
    // separator (a "+" key) stays whole.
    QStringList rest;
    // "Ctrl++" splits into "Ctrl" and two empty parts; the two join to "+" again, which gives the
    // chips Ctrl and +.
    for (const QStringView part : QStringView(displayText).split(u'+')) {
        if (isModifierName(part)) {
            chips.append(part.trimmed().toString());
        } else {
            rest.append(part.toString());
        }
    }
    const QString key = rest.join(u'+').trimmed();
    if (!key.isEmpty()) {
        chips.append(key);
    }
    return chips;
}

qsizetype perceivedLength(const QString& text)
{
    qsizetype count = 0;
    forEachCharacter(text, [&](QStringView) { ++count; });
    return count;
}
