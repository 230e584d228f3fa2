#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <vector>

// A vocabulary as "vocabulary.json" holds it.
inline QByteArray vocabularyDocument(const QStringList& texts)
{
    QJsonArray words;
    for (const QString& text : texts) {
        words.append(
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}, {"text", text}});
    }
    return QJsonDocument(QJsonObject{{"replacements", QJsonArray{}}, {"words", words}}).toJson();
}

// Made-up names, each a new one ("Zorzorzorzor", "Belzorzorzor", …), of as many syllables.
inline QStringList madeUpNames(int count, int syllableCount = 4)
{
    const char* syllables[] = {"zor", "bel", "kin", "tra", "vex", "mun", "dal", "qui", "ros", "fen"};
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QString word;
        for (int n = i, part = 0; part < syllableCount; ++part, n /= 10) {
            word += QString::fromUtf8(syllables[n % 10]);
        }
        word[0] = word[0].toUpper();
        names << word;
    }
    return names;
}

// The long vocabulary of the benchmarks of custom words on the main thread: "Sorbelin", which
// the speech says, first, so that it is in the prompt; a word of 200,000 letters next; then ten
// thousand made-up names. As "vocabulary.json" holds it.
inline QByteArray longVocabularyDocument()
{
    QString longWord;
    while (longWord.size() < 200'000) {
        longWord += QStringLiteral("quorvantel");
    }
    return vocabularyDocument(QStringList{QStringLiteral("Sorbelin"), longWord} + madeUpNames(10'000));
}

inline const QString longVocabularySentence = QStringLiteral("Sorbelin types what you say into any window.");

// Vocabularies a hostile user could make, each led by "Dashwood", which Debian's reading
// "and mister john dashwood had then leisure …" says, so that the take's text shows whether the
// prompt holds it; beside them none, and "Dashwood" alone. dictionaryWords: plain words of the
// recognizer's dictionary.
struct HostileVocabulary {
    const char* name;
    QStringList words;
};

// Made-up words that each hold a soft hyphen (U+00AD), which the recognizer's dictionary cannot
// hold: every one of them is left out.
inline QStringList softHyphenedNames(int count)
{
    QStringList names = madeUpNames(count, 6);
    for (QString& name : names) {
        name.insert(3, QChar(0x00AD));
    }
    return names;
}

// Made-up words that each hold a Cyrillic letter: written in letters, but not in the ones
// espeak-ng's English voice reads, so every one of them is left out for want of a pronunciation.
inline QStringList otherScriptNames(int count)
{
    QStringList names = madeUpNames(count, 6);
    for (QString& name : names) {
        name[1] = QChar(0x0436);
    }
    return names;
}

inline std::vector<HostileVocabulary> hostileVocabularies(const QStringList& dictionaryWords)
{
    const QString dashwood = QStringLiteral("Dashwood");
    QString letters;
    while (letters.size() < 200'000) {
        letters += QStringLiteral("quorvantel");
    }
    QStringList longEntries{dashwood};
    for (const char* name : {"Marianne", "Elinor", "Willoughby", "Brandon", "Ferrars", "Palmer", "Jennings", "Steele",
                             "Middleton", "Norland"}) {
        longEntries << QString::fromUtf8(name) + u' ' + letters;
    }
    return {
        {"none", {}},
        {"dashwood_alone", {dashwood}},
        {"dictionary_then_100k_refused", QStringList{dashwood} + dictionaryWords.mid(0, 109) + softHyphenedNames(100'000)},
        {"long_entries_then_10k_refused", longEntries + softHyphenedNames(10'000)},
        {"dictionary_then_750k_refused", QStringList{dashwood} + dictionaryWords.mid(0, 109) + softHyphenedNames(750'000)},
        {"750k_in_another_script", QStringList{dashwood} + otherScriptNames(750'000)},
    };
}
