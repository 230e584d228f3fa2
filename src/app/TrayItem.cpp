#include "app/TrayItem.h"

#include "platform/Log.h"

#include <QCursor>

namespace {
const platform::Logger& appLog()
{
    static const platform::Logger log("hotkey");
    return log;
}
}  // namespace

TrayItem::TrayItem(StatusMenuSource& source, QObject* parent)
    : QObject(parent), source_(source), menu_(std::make_unique<StatusMenuView>(source))
{
    appearance_ = trayAppearance(source_.menuState().status);
    icon_.setIcon(trayIcon(appearance_.symbol));
    icon_.setToolTip(appearance_.title);
    icon_.setContextMenu(menu_.get());
    connect(&source_, &StatusMenuSource::changed, this, &TrayItem::update);
    connect(&icon_, &QSystemTrayIcon::activated, this, &TrayItem::activated);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // The icon still goes up: it appears by itself once a tray host starts.
        appLog().error("no system tray is available; the status menu cannot be shown");
    }
    icon_.show();
}

TrayItem::~TrayItem()
{
    icon_.hide();
}

void TrayItem::update()
{
    const TrayAppearance next = trayAppearance(source_.menuState().status);
    if (next == appearance_) {
        return;
    }
    if (next.symbol != appearance_.symbol) {
        icon_.setIcon(trayIcon(next.symbol));
    }
    if (next.title != appearance_.title) {
        icon_.setToolTip(next.title);
    }
    appearance_ = next;
}

void TrayItem::activated(QSystemTrayIcon::ActivationReason reason)
{
    // The context menu answers the right click; a left click opens the same menu, as the
    // menu-bar item did.
    if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) {
        menu_->popup(QCursor::pos());
    }
}
