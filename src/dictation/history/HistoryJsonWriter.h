#pragma once

#include "dictation/history/HistoryEntry.h"

#include <QByteArray>
#include <QList>

// The text of "history.json", written straight from the entries: indented, members in
// ascending key order. The history is written whole on every change, and building it through
// QJsonObject costs several times the write itself.
QByteArray writeHistoryJson(const QList<HistoryEntry>& entries);
