/*
 * Generates history, statistics and vocabulary documents of a requested size for tests.
 */
#include "DocumentFixtures.h"

#include <QUuid>

#include <random>

QList<HistoryEntry> historyOfSize(int count, const QDateTime& now, qint64 secondsApart)
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < count; ++i) {
        // With 10 seconds apart, entry 3 is dated 30 seconds before now. Its text is "entry 3 "
        // twenty times over.
        entries.append({QUuid::createUuid(), QStringLiteral("entry %1 ").arg(i).repeated(20), now.addSecs(-i * secondsApart), 1.5, 40,
                        QStringLiteral("Editor"), std::nullopt});
    }
    return entries;
}

DictationStatsDocument statsOfSize(int count, const QDateTime& now)
{
    DictationStatsDocument document;
    // Matches the takes below, which hold one word each.
    document.words = count;
    for (int i = 0; i < count; ++i) {
        document.takes.append({1, 0.5, now});
    }
    return document;
}

QList<VocabularyReplacement> replacementRulesOf(int count, unsigned seed)
{
    static const QString consonants = QStringLiteral("bcdfghjklmnprstvwxz");
    static const QString vowels = QStringLiteral("aeiouy");
    // The standard fixes this generator's sequence, and plain remainders keep the texts the same
    // with every library. The ids are still new on each call.
    std::mt19937 random(seed);
    auto word = [&] {
        QString w;
        const int syllables = 2 + int(random() % 3);
        for (int i = 0; i < syllables; ++i) {
            w += consonants[random() % consonants.size()];
            w += vowels[random() % vowels.size()];
        }
        return w;
    };
    QList<VocabularyReplacement> rules;
    for (int i = 0; i < count; ++i) {
        QString from = word();
        // Rule 0 passes all three tests: two words, ".js" at the end and an empty replacement.
        // Rule 5 has two words and an upper-case replacement.
        if (i % 5 == 0) {
            from += QStringLiteral(" ") + word();
        }
        if (i % 17 == 0) {
            from += QStringLiteral(".js");
        }
        const QString to = (i % 10 == 0) ? QString() : from.toUpper();
        rules.append({QUuid::createUuid(), from, to});
    }
    return rules;
}
