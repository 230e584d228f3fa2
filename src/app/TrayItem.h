#pragma once

#include "app/StatusMenuView.h"
#include "app/TrayAppearance.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

// The application's one presence on the desktop: a tray icon whose tool tip and symbol follow
// the status, opening the status menu on either click.
class TrayItem final : public QObject {
    Q_OBJECT
public:
    explicit TrayItem(StatusMenuSource& source, QObject* parent = nullptr);
    ~TrayItem() override;

    const TrayAppearance& appearance() const { return appearance_; }
    StatusMenuView& menu() { return *menu_; }

private:
    void update();
    void activated(QSystemTrayIcon::ActivationReason reason);

    StatusMenuSource& source_;
    std::unique_ptr<StatusMenuView> menu_;
    QSystemTrayIcon icon_;
    TrayAppearance appearance_;
};
