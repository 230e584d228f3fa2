#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// A custom word or phrase the transcriber is given as a prompt.
struct VocabularyWord {
    QUuid id;
    QString text;  // as typed, trimmed at both ends

    QJsonObject toJson() const;
    static std::optional<VocabularyWord> fromJson(const QJsonValue& value);

    friend bool operator==(const VocabularyWord&, const VocabularyWord&) = default;
};

Q_DECLARE_METATYPE(VocabularyWord)
