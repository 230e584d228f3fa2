#include "hud/HotkeyChips.h"

#include <QTextBoundaryFinder>

#include <array>

namespace {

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

bool isModifierGlyph(QStringView character)
{
    static const std::array<QString, 4> glyphs{QStringLiteral("⌃"), QStringLiteral("⌥"), QStringLiteral("⇧"),
                                               QStringLiteral("⌘")};
    for (const QString& glyph : glyphs) {
        if (character == glyph) {
            return true;
        }
    }
    return false;
}

}  // namespace

QStringList hotkeyChips(const QString& displayText)
{
    QStringList chips;
    QString rest;
    forEachCharacter(displayText, [&](QStringView character) {
        if (isModifierGlyph(character)) {
            chips.append(character.toString());
        } else {
            rest += character;
        }
    });
    rest = rest.trimmed();
    if (!rest.isEmpty()) {
        chips.append(rest);
    }
    return chips;
}

qsizetype perceivedLength(const QString& text)
{
    qsizetype count = 0;
    forEachCharacter(text, [&](QStringView) { ++count; });
    return count;
}
