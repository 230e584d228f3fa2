#pragma once

#include "SorbelinProcess.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// The real application's status menu as its dump shows it, and the moves a user makes in it.
struct MenuLine {
    bool enabled = false;
    QString title;
};

QList<MenuLine> topLevelRows(const QString& dump);
std::optional<MenuLine> rowTitled(const QList<MenuLine>& rows, const QString& title);
// Opens the menu until the row is enabled (the model may still be loading), then chooses it
// with the keyboard: the first Down selects the first enabled row.
bool chooseMenuRow(SorbelinProcess& app, const QString& tray, const QString& title, int timeoutMs);
// Opens the menu until its status line reads "Idle": the speech model is then loaded.
bool waitUntilIdle(SorbelinProcess& app, const QString& tray, int timeoutMs);
// Quits with the menu's last row, Quit, or else with SIGTERM, and waits for the process to end
// within the quit's fallback of two seconds, with room for a loaded machine. How long it took
// from the quit's key or signal, or none when the menu did not open or the process went on.
std::optional<qint64> quitAndWait(SorbelinProcess& app, const QString& tray, bool fromMenu);
// The application's "history.json"; empty when it cannot be read.
QJsonArray storedHistory(const SorbelinProcess& app);
