/*
 * Drives the application's tray menu as a keyboard user does. Each helper opens the menu, gets
 * back a text dump, parses it into rows and then sends keys through xdotool. chooseMenuRow and
 * waitUntilIdle repeat this once a second until their time is up, closing the menu with Escape
 * between rounds so that the next one starts afresh.
 */
#include "AppMenu.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <csignal>

// A line holds its fields separated by tabs, the state first and the title second, so "enabled", a
// tab and "Quit" give {true, "Quit"}. Indented lines and "---" separators are left out. A line
// without a tab gets an empty title, since value() returns an empty string past the end.
QList<MenuLine> topLevelRows(const QString& dump)
{
    QList<MenuLine> rows;
    for (const QString& line : dump.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u' ') || line == QStringLiteral("---")) {
            continue;
        }
        const QStringList fields = line.split(u'\t');
        rows.append({fields.value(0) == QStringLiteral("enabled"), fields.value(1)});
    }
    return rows;
}

std::optional<MenuLine> rowTitled(const QList<MenuLine>& rows, const QString& title)
{
    for (const auto& row : rows) {
        if (row.title == title) {
            return row;
        }
    }
    return std::nullopt;
}

bool chooseMenuRow(SorbelinProcess& app, const QString& tray, const QString& title, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The time is checked only between rounds, so a slow openMenu can make the call last longer
    // than timeoutMs.
    while (waited.elapsed() < timeoutMs) {
        const auto dump = app.openMenu(tray);
        if (!dump) {
            // A click that a loaded desktop lost, or a menu that came up too late: try again.
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWait(1000);
            continue;
        }
        // Only enabled rows count, because Down passes over disabled ones. With a disabled "Idle"
        // followed by enabled "Start" and "Quit", choosing "Quit" takes two presses.
        int steps = 0;
        for (const MenuLine& row : topLevelRows(*dump)) {
            if (!row.enabled) {
                // The row is there but cannot be chosen yet: give up this round, close the menu
                // and look again later.
                if (row.title == title) {
                    break;
                }
                continue;
            }
            ++steps;
            if (row.title != title) {
                continue;
            }
            for (int i = 0; i < steps; ++i) {
                SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
            }
            SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            // True says that the keys were sent, not that the application has acted on them.
            return true;
        }
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        QTest::qWait(1000);
    }
    return false;
}

bool waitUntilIdle(SorbelinProcess& app, const QString& tray, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const auto dump = app.openMenu(tray);
        // Sent even without a dump, so that a menu that opens late does not stay up.
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        if (dump && !topLevelRows(*dump).isEmpty() && topLevelRows(*dump).first().title == QStringLiteral("Idle")) {
            return true;
        }
        QTest::qWait(1000);
    }
    return false;
}

QJsonArray storedHistory(const SorbelinProcess& app)
{
    QFile file(QDir(app.dataFolder()).filePath(QStringLiteral("history.json")));
    // Content that is not valid JSON, or whose root is not an array, also gives an empty array.
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
}


std::optional<qint64> quitAndWait(SorbelinProcess& app, const QString& tray, bool fromMenu)
{
    QElapsedTimer elapsed;
    if (fromMenu) {
        if (!app.openMenu(tray)) {
            return std::nullopt;
        }
        // In a freshly opened menu Up wraps round to the last row. The clock starts after it, so
        // opening the menu is not part of the measured time.
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Up")});
        elapsed.start();
        SorbelinProcess::tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    } else {
        elapsed.start();
        ::kill(static_cast<pid_t>(app.pid()), SIGTERM);
    }
    if (!app.process().waitForFinished(4000)) {
        return std::nullopt;
    }
    return elapsed.elapsed();
}
