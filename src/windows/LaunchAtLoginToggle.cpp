/*
 * Ties a checkbox and a status line to the desktop's login item. A click runs setEnabled, which
 * asks for the change, reads the status back and lets showState write the result to both widgets.
 * The box therefore shows what the desktop reports, not what was clicked.
 */
#include "windows/LaunchAtLoginToggle.h"

#include "windows/SecondaryText.h"

#include <QCheckBox>
#include <QLabel>

LaunchAtLoginToggle::LaunchAtLoginToggle(platform::LoginItem& loginItem, QObject* parent)
    : QObject(parent), loginItem_(loginItem)
{
    // Just the enabled status ticks the box. An item that waits for approval shows as off, and the
    // line below tells the user what to do.
    enabled_ = loginItem_.status() == platform::LoginItem::Status::enabled;
    message_ = statusMessage();
    toggle_ = new QCheckBox(QStringLiteral("Launch at login"));
    messageLabel_ = secondaryLabel(QString());
    QFont callout = messageLabel_->font();
    callout.setPointSizeF(callout.pointSizeF() * 0.95);
    messageLabel_->setFont(callout);
    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) { setEnabled(on); });
    showState();
}

LaunchAtLoginToggle::~LaunchAtLoginToggle() = default;

QString LaunchAtLoginToggle::statusText(platform::LoginItem::Status status)
{
    switch (status) {
    case platform::LoginItem::Status::notRegistered:
        return QStringLiteral("Sorbelin will not open at login.");
    case platform::LoginItem::Status::enabled:
        return QStringLiteral("Opens when you log in.");
    case platform::LoginItem::Status::requiresApproval:
        return QStringLiteral("Allow Sorbelin in your desktop's autostart settings.");
    case platform::LoginItem::Status::notFound:
        return QStringLiteral("Sorbelin has to be installed before it can open at login.");
    }
    // Reached when the status holds a value outside the listed ones.
    return QStringLiteral("Login item status is unavailable.");
}

QString LaunchAtLoginToggle::statusMessage()
{
    return statusText(loginItem_.status());
}

std::optional<QString> LaunchAtLoginToggle::applyLoginItem(bool requested)
{
    return requested ? loginItem_.registerItem() : loginItem_.unregisterItem();
}

void LaunchAtLoginToggle::setEnabled(bool requested)
{
    const std::optional<QString> failure = applyLoginItem(requested);
    // Read again after a failure too: if the status did not change, the box jumps back to its old
    // position while the line shows the error.
    enabled_ = loginItem_.status() == platform::LoginItem::Status::enabled;
    message_ = failure ? *failure : statusMessage();
    showState();
}

void LaunchAtLoginToggle::showState()
{
    if (toggle_) {
        // Without the blocker, correcting the box would emit toggled and send a second request
        // through setEnabled.
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(enabled_);
    }
    if (messageLabel_) {
        messageLabel_->setText(message_);
    }
}
