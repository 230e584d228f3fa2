#pragma once

#include "dictation/controller/KibStatus.h"

#include <QIcon>
#include <QString>

// The symbols of the tray item, one per kind of status.
enum class TraySymbol { mic, micFill, arrowDownCircle, ellipsisCircle, exclamationTriangle };

struct TrayAppearance {
    // Shown as the tray item's tool tip; the status's own text never is.
    QString title;
    TraySymbol symbol = TraySymbol::mic;

    friend bool operator==(const TrayAppearance&, const TrayAppearance&) = default;
};

TrayAppearance trayAppearance(const KibStatus& status);

// The symbol drawn for the tray at the sizes trays ask for.
QIcon trayIcon(TraySymbol symbol);
// The application's icon, on its windows: the tray's microphone at the sizes window lists and
// switchers ask for. The launcher's icon (desktop/icons) is the same drawing.
QIcon applicationIcon();
// The symbol's name, for logs and tests.
QString traySymbolName(TraySymbol symbol);
