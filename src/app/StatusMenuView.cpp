/*
 * Keeps a QMenu in step with the rows computed from its source and sends the chosen entry's action
 * back to that source. A change signal queues a rebuild, and opening the menu does one at once;
 * both read the whole state anew and hand the resulting rows to refresh. That updates entries in
 * place when their kinds match the rows, and otherwise empties and refills that level of the menu.
 */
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
        // The flag stays set until a rebuild runs, so five signals in one turn cost one pass. With
        // the view as context object, the queued call is dropped if the view is destroyed first.
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    });
    connect(this, &QMenu::aboutToShow, this, &StatusMenuView::aboutToOpen);
    rebuild();
}

void StatusMenuView::aboutToOpen()
{
    // The source is told before its state is read, so what it updates during this call is already
    // in the rows of this opening. The direct rebuild also clears the flag; a call still in the
    // queue just rebuilds once more.
    source_.menuWillAppear();
    rebuild();
    if (dumpPath_.isEmpty()) {
        return;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit, so a reader does not
    // find half a dump. If opening it fails, the menu still opens, without a dump.
    QSaveFile file(dumpPath_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(describe(rows_).toUtf8());
        file.commit();
    }
}

namespace {

constexpr const char* actionProperty = "statusMenuAction";
constexpr const char* microphoneProperty = "statusMenuMicrophone";

// Whether the menu's entries are those the rows would make, in kind and number.
bool sameKinds(const QMenu& menu, const QList<StatusMenuRow>& rows)
{
    // Only this level is compared; refresh checks a submenu's entries when it goes down into it.
    const QList<QAction*> actions = menu.actions();
    if (actions.size() != rows.size()) {
        return false;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QAction* action = actions.at(i);
        const StatusMenuRow::Kind kind = action->isSeparator() ? StatusMenuRow::Kind::separator
                                         : action->menu()      ? StatusMenuRow::Kind::submenu
                                                               : StatusMenuRow::Kind::button;
        if (kind != rows.at(i).kind) {
            return false;
        }
    }
    return true;
}

// Serves new and reused entries alike, so empty values are written too: without the empty
// QKeySequence, an entry reused for a row with no shortcut would keep the old one.
void setUp(QAction& action, const StatusMenuRow& row)
{
    action.setText(row.title);
    action.setEnabled(row.enabled);
    action.setShortcut(row.shortcut.value_or(QKeySequence()));
    action.setProperty(actionProperty, static_cast<int>(row.action));
    action.setProperty(microphoneProperty, row.microphoneUID);
}

}  // namespace

void StatusMenuView::rebuild()
{
    // Cleared before the state is read, so a change signalled from here on queues another rebuild.
    rebuildQueued_ = false;
    rows_ = statusMenuRows(source_.menuState());
    refresh(*this, rows_);
}

void StatusMenuView::refresh(QMenu& menu, const QList<StatusMenuRow>& rows)
{
    // The state changes while the menu is open (a model's loading counts up): entries updated
    // where they stand keep the row the keyboard or the pointer is on, and an open submenu.
    if (sameKinds(menu, rows)) {
        const QList<QAction*> actions = menu.actions();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const StatusMenuRow& row = rows.at(i);
            if (row.kind == StatusMenuRow::Kind::submenu) {
                actions.at(i)->setText(row.title);
                // sameKinds has shown that menu() is not null here. The submenu is judged by
                // itself: when a third microphone appears, the top level still matches, and only
                // the submenu, with three entries against four rows, is refilled.
                refresh(*actions.at(i)->menu(), row.children);
            } else if (row.kind == StatusMenuRow::Kind::button) {
                setUp(*actions.at(i), row);
            }
        }
        return;
    }
    menu.clear();
    // clear() drops the submenus' actions but not the submenus themselves.
    for (QMenu* submenu : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        // addMenu made each submenu a child of this menu, which is how they are found; left alone,
        // old ones would pile up with each refill until the menu itself is destroyed.
        submenu->deleteLater();
    }
    fill(menu, rows);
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
            setUp(*action, row);
            // The properties are read when the entry is triggered, not captured here, because
            // refresh may have given the entry to another row since. If the microphone row goes as
            // the accessibility row comes, the second entry changes its action under the same
            // connection.
            connect(action, &QAction::triggered, this, [this, action] {
                source_.perform(static_cast<StatusMenuAction>(action->property(actionProperty).toInt()),
                                action->property(microphoneProperty).toString());
            });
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
        // A row without a shortcut keeps its second tab, so the fields stay in place. PortableText
        // writes the settings shortcut as "Ctrl+," whatever the language of the desktop.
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
