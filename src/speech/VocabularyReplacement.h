#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// A find-and-replace rule applied to every transcript.
struct VocabularyReplacement {
    QUuid id;
    QString from;  // its words joined by single spaces
    QString to;    // trimmed; empty removes the match

    QJsonObject toJson() const;
    static std::optional<VocabularyReplacement> fromJson(const QJsonValue& value);

    friend bool operator==(const VocabularyReplacement&, const VocabularyReplacement&) = default;
};

Q_DECLARE_METATYPE(VocabularyReplacement)
