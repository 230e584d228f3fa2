#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/stats/DictationStatsDocument.h"

#include <QDateTime>
#include <QList>

// Documents whose version is a count: so many entries of some text, the newest at `now`.
QList<HistoryEntry> historyOfSize(int count, const QDateTime& now);
// So many words and one take of one word for each.
DictationStatsDocument statsOfSize(int count, const QDateTime& now);
