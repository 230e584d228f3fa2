#pragma once

#include "platform/LoginItem.h"

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

// The Login group's switch and the line under it. The state lives with the desktop only: it
// is read when the row is made and after every change, and nothing is kept in the settings.
// The two views are for the enclosing group to lay out; they are owned by whoever holds them.
class LaunchAtLoginToggle final : public QObject {
    Q_OBJECT
public:
    explicit LaunchAtLoginToggle(platform::LoginItem& loginItem, QObject* parent = nullptr);
    ~LaunchAtLoginToggle() override;

    static QString statusText(platform::LoginItem::Status status);

    bool enabled() const { return enabled_; }
    const QString& message() const { return message_; }
    QCheckBox* toggle() const { return toggle_; }
    QLabel* messageLabel() const { return messageLabel_; }

    // The switch moved: asks the desktop, then shows what the desktop reports.
    void setEnabled(bool requested);
    // The error text of a failed change, or none.
    std::optional<QString> applyLoginItem(bool requested);
    QString statusMessage();

private:
    void showState();

    platform::LoginItem& loginItem_;
    bool enabled_ = false;
    QString message_;
    QPointer<QCheckBox> toggle_;
    QPointer<QLabel> messageLabel_;
};
