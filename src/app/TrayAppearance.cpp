/*
 * Maps the kind of the dictation status to the tray item's tool tip and symbol, and a symbol to
 * its name. The result depends on the kind alone, so TrayItem can compare it with the last one and
 * leave the icon as it is while only the status text changes.
 */
#include "app/TrayAppearance.h"

namespace {
const QString product = QStringLiteral("Sorbelin");

QString withState(const char* state)
{
    return product + QStringLiteral(" · ") + QString::fromUtf8(state);
}
}  // namespace

TrayAppearance trayAppearance(const KibStatus& status)
{
    switch (status.kind()) {
    case KibStatus::Kind::loading:
        return {withState("loading"), TraySymbol::arrowDownCircle};
    case KibStatus::Kind::transcribing:
        return {withState("transcribing"), TraySymbol::ellipsisCircle};
    case KibStatus::Kind::error:
        return {withState("error"), TraySymbol::exclamationTriangle};
    case KibStatus::Kind::listening:
        return {withState("listening"), TraySymbol::micFill};
    case KibStatus::Kind::notice:
    case KibStatus::Kind::idle:
        break;
    }
    // Notice and idle both end here with the bare product name, so going from one to the other
    // changes nothing in the tray.
    return {product, TraySymbol::mic};
}

QString traySymbolName(TraySymbol symbol)
{
    switch (symbol) {
    case TraySymbol::mic:
        return QStringLiteral("mic");
    case TraySymbol::micFill:
        return QStringLiteral("mic.fill");
    case TraySymbol::arrowDownCircle:
        return QStringLiteral("arrow.down.circle");
    case TraySymbol::ellipsisCircle:
        return QStringLiteral("ellipsis.circle");
    case TraySymbol::exclamationTriangle:
        return QStringLiteral("exclamationmark.triangle");
    }
    return {};
}
