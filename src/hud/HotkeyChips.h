#pragma once

#include <QString>
#include <QStringList>

// The keycaps of a chord's display text: each modifier name (Ctrl, Alt, Shift, Super) between
// the "+" separators a chip of its own, in the order they appear, then the rest of the text,
// trimmed, as the last chip. "Ctrl+Alt+Space" gives Ctrl, Alt, Space.
QStringList hotkeyChips(const QString& displayText);

// User-perceived characters, as a keycap counts them for its padding.
qsizetype perceivedLength(const QString& text);
