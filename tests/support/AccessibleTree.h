#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// One node of another process's accessibility tree, read once over AT-SPI as a screen reader
// reads it.
struct AccessibleElement {
    QString role;  // AT-SPI's role name: "frame", "push button", "list item", "label"…
    QString name;
    QString description;
    QRect extents;  // on the screen
    // What its text interface holds (a label's or a field's text); empty without one.
    QString text;
    bool enabled = false;
    bool checked = false;
    bool showing = false;
    QList<AccessibleElement> children;

    // Every node below this one (depth first), as "role|name".
    QStringList describe() const;
    // The first node below this one with the role and name; an empty role matches any.
    const AccessibleElement* find(const QString& role, const QString& name) const;
    // The names of the nodes below this one with the role, in tree order.
    QStringList namesOf(const QString& role) const;
};

namespace accessibletree {

// The top-level windows of the application with this process id, with everything in them;
// waits until the application is on the accessibility bus and has a window with that name
// (any window when the name is empty).
std::optional<QList<AccessibleElement>> windowsOf(qint64 pid, const QString& windowName = QString(),
                                                  int timeoutMs = 15000);
std::optional<AccessibleElement> window(qint64 pid, const QString& windowName, int timeoutMs = 15000);
// Runs the first action ("press", "toggle"…) of the first node with the role and name in the window.
bool press(qint64 pid, const QString& windowName, const QString& role, const QString& name);
// Moves the pointer to the middle of the node and clicks there through XTest, as a user does.
bool click(const AccessibleElement& element);

// Waits in real time until the check holds. A check that reads a window's tree takes a second
// or more on a loaded machine, and QTRY counts its rounds rather than the time they take.
bool holdsSoon(const std::function<bool()>& check, int timeoutMs);

}  // namespace accessibletree
