#pragma once

#include "dictation/history/HistoryEntry.h"
#include "dictation/stats/DictationStatsDocument.h"
#include "speech/VocabularyDocument.h"

#include <QDateTime>
#include <QList>

// Documents whose version is a count: so many entries of some text, the newest at `now`, each
// the given seconds before the next.
QList<HistoryEntry> historyOfSize(int count, const QDateTime& now, qint64 secondsApart = 1);
// So many words and one take of one word for each.
DictationStatsDocument statsOfSize(int count, const QDateTime& now);
// Made-up product names, jargon and phrases: one, two or three words, some with punctuation;
// one in ten removes its match. The same seed gives the same find and replace texts.
QList<VocabularyReplacement> replacementRulesOf(int count, unsigned seed = 7);
