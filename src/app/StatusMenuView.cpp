#include "app/StatusMenuView.h"

#include <QMetaObject>
#include <QSaveFile>

StatusMenuView::StatusMenuView(StatusMenuSource& source, QWidget* parent)
    : QMenu(parent), source_(source), dumpPath_(qEnvironmentVariable("SORBELIN_MENU_DUMP"))
{
    connect(&source_, &StatusMenuSource::changed, this, [this] {
        // Several fields change in one turn; build once for all of them.
        if (rebuildQueued_) {
            return;
        }
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    connect(this, &QMenu::aboutToShow, this, &StatusMenuView::aboutToOpen);
    rebuild();
}

void StatusMenuView::aboutToOpen()
{
    source_.menuWillAppear();
    rebuild();
    if (dumpPath_.isEmpty()) {
        return;
    }
    QSaveFile file(dumpPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(describe(rows_).toUtf8());
        file.commit();
    }
}

void StatusMenuView::rebuild()
{
    rebuildQueued_ = false;
    rows_ = statusMenuRows(source_.menuState());
    clear();
    // clear() drops the submenus' actions but not the submenus themselves.
    for (QMenu* submenu : findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        submenu->deleteLater();
    }
    fill(*this, rows_);
}

void StatusMenuView::fill(QMenu& menu, const QList<StatusMenuRow>& rows)
{
    for (const auto& row : rows) {
        switch (row.kind) {
        case StatusMenuRow::Kind::separator:
            menu.addSeparator();
            break;
        case StatusMenuRow::Kind::submenu: {
            QMenu* submenu = menu.addMenu(row.title);
            fill(*submenu, row.children);
            break;
        }
        case StatusMenuRow::Kind::button: {
            QAction* action = menu.addAction(row.title);
            action->setEnabled(row.enabled);
            if (row.shortcut) {
                action->setShortcut(*row.shortcut);
            }
            const StatusMenuAction what = row.action;
            const QString uid = row.microphoneUID;
            connect(action, &QAction::triggered, this, [this, what, uid] { source_.perform(what, uid); });
            break;
        }
        }
    }
}

QString StatusMenuView::describe(const QList<StatusMenuRow>& rows)
{
    QString text;
    const auto line = [&text](const StatusMenuRow& row, const QString& indent) {
        if (row.kind == StatusMenuRow::Kind::separator) {
            text += indent + QStringLiteral("---\n");
            return;
        }
        text += indent + (row.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")) + u'\t' + row.title +
                u'\t' + (row.shortcut ? row.shortcut->toString(QKeySequence::PortableText) : QString()) + u'\n';
    };
    for (const auto& row : rows) {
        line(row, QString());
        for (const auto& child : row.children) {
            line(child, QStringLiteral("  "));
        }
    }
    return text;
}
