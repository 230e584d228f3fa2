#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// The long vocabulary of the benchmarks of custom words on the main thread: "Sorbelin", which
// the speech says, first, so that it is in the prompt; a word of 200,000 letters next; then ten
// thousand made-up names ("Zorzorzorzor", "Belzorzorzor", …). As "vocabulary.json" holds it.
inline QByteArray longVocabularyDocument()
{
    QJsonArray words;
    const auto add = [&](const QString& text) {
        words.append(
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}, {"text", text}});
    };
    add(QStringLiteral("Sorbelin"));
    QString longWord;
    while (longWord.size() < 200'000) {
        longWord += QStringLiteral("quorvantel");
    }
    add(longWord);
    const char* syllables[] = {"zor", "bel", "kin", "tra", "vex", "mun", "dal", "qui", "ros", "fen"};
    for (int i = 0; i < 10'000; ++i) {
        QString word;
        for (int n = i, part = 0; part < 4; ++part, n /= 10) {
            word += QString::fromUtf8(syllables[n % 10]);
        }
        word[0] = word[0].toUpper();
        add(word);
    }
    return QJsonDocument(QJsonObject{{"replacements", QJsonArray{}}, {"words", words}}).toJson();
}

inline const QString longVocabularySentence = QStringLiteral("Sorbelin types what you say into any window.");
