#include "DocumentFixtures.h"

#include <QUuid>

QList<HistoryEntry> historyOfSize(int count, const QDateTime& now)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        entries.append({QUuid::createUuid(), QStringLiteral("entry %1 ").arg(i).repeated(20), now.addSecs(-i), 1.5, 40,
                        QStringLiteral("Editor"), std::nullopt});
    }
    return entries;
}

DictationStatsDocument statsOfSize(int count, const QDateTime& now)
{
    DictationStatsDocument document;
    document.words = count;
    for (int i = 0; i < count; ++i) {
        document.takes.append({1, 0.5, now});
    }
    return document;
}
