#pragma once

#include <QIcon>
#include <QString>

// The icon for one of the symbol names the windows use ("house", "mic", "checkmark.circle.fill"…):
// the desktop icon theme's icon of the same meaning, or a small drawn one when the theme has
// none.
QIcon symbolIcon(const QString& symbol);
// The freedesktop icon name that stands for a symbol; empty for a symbol without one.
QString themeIconName(const QString& symbol);
