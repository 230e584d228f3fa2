#pragma once

#include "app/StatusMenuModel.h"

#include <QMenu>
#include <QObject>

// Where the status menu reads its state and sends its actions: the dictation controller, the
// update controller and the application.
class StatusMenuSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual StatusMenuState menuState() const = 0;
    // Runs a row's action; the microphone UID is that of a microphone entry.
    virtual void perform(StatusMenuAction action, const QString& microphoneUID) = 0;
    // Each time the menu opens, before it is built.
    virtual void menuWillAppear() = 0;

signals:
    // A field the menu shows has changed.
    void changed();
};

// The tray item's menu, rebuilt from its source whenever the source changes and each time it
// opens.
class StatusMenuView final : public QMenu {
    Q_OBJECT
public:
    explicit StatusMenuView(StatusMenuSource& source, QWidget* parent = nullptr);

    const QList<StatusMenuRow>& rows() const { return rows_; }
    // The rows as text, one a line (submenu entries indented): "enabled|disabled<TAB>title<TAB>shortcut".
    static QString describe(const QList<StatusMenuRow>& rows);

private:
    void rebuild();
    void refresh(QMenu& menu, const QList<StatusMenuRow>& rows);
    void fill(QMenu& menu, const QList<StatusMenuRow>& rows);
    void aboutToOpen();

    StatusMenuSource& source_;
    QList<StatusMenuRow> rows_;
    bool rebuildQueued_ = false;
    // Set by the desktop tests: each opening writes the rows there.
    QString dumpPath_;
};
