/*
 * Compares what each visible label shows with what accessibility clients are told about it. The
 * accessible tree is walked once from the window to gather the objects it reaches, then every
 * label under the window is checked against that set and against its own name and description.
 * Both sides are reduced to single-spaced text first, so line breaks and markup cause no false
 * reports.
 */
#include "ReadableLabels.h"

#include <QAccessible>
#include <QLabel>
#include <QSet>
#include <QTextDocument>
#include <QWidget>

namespace {

// What the label shows, as plain text on one line.
QString shownText(const QLabel& label)
{
    QString text = label.text();
    if (label.textFormat() == Qt::RichText || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        text = document.toPlainText();
    } else if (label.buddy()) {
        // A mnemonic's marker is not shown.
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        // Doubled markers were set aside above, so only single ones are dropped here: "Save &&
        // &Quit" becomes "Save & Quit".
        text.remove(QLatin1Char('&'));
        text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    }
    return text.simplified();
}

void collect(QAccessibleInterface* node, QSet<const QObject*>& reached, int depth)
{
    // The depth limit ends the recursion even if the tree is very deep or leads back into itself.
    if (!node || !node->isValid() || depth > 80) {
        return;
    }
    // A node without an object adds nothing to the set, but its children are still visited.
    if (const QObject* object = node->object()) {
        reached.insert(object);
    }
    const int count = node->childCount();
    for (int i = 0; i < count; ++i) {
        collect(node->child(i), reached, depth + 1);
    }
}

}  // namespace

QStringList unreadableLabels(QWidget& window)
{
    QSet<const QObject*> reached;
    collect(QAccessible::queryAccessibleInterface(&window), reached, 0);
    QStringList faults;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        // Also skips labels whose parent is hidden, as on a page that is not showing.
        if (!label->isVisible()) {
            continue;
        }
        const QString text = shownText(*label);
        // A label without text, such as one with only a picture, has nothing to compare.
        if (text.isEmpty()) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        const QString name = accessible ? accessible->text(QAccessible::Name).simplified() : QString();
        const QString description = accessible ? accessible->text(QAccessible::Description).simplified() : QString();
        const auto describe = [&](const char* why) {
            return QStringLiteral("\"%1\" (name \"%2\", description \"%3\"): %4")
                .arg(text, name, description, QString::fromUtf8(why));
        };
        // Tested first, so a label outside the tree is reported once, whatever its name says.
        if (!reached.contains(label)) {
            faults << describe("not in the window's accessible tree");
        } else if (!name.contains(text) && !description.contains(text)) {
            faults << describe("its text is neither its name nor its description");
        }
    }
    return faults;
}
