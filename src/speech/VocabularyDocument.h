#pragma once

#include "speech/VocabularyReplacement.h"
#include "speech/VocabularyWord.h"

#include <QByteArray>
#include <QList>

#include <optional>

// "vocabulary.json": the custom words and the replacement rules, in list order.
struct VocabularyDocument {
    QList<VocabularyWord> words;
    QList<VocabularyReplacement> replacements;

    static const VocabularyDocument& empty();

    QByteArray encode() const;
    // None when a key is missing, a value has the wrong type or an id is not a UUID.
    static std::optional<VocabularyDocument> decode(const QByteArray& bytes);

    friend bool operator==(const VocabularyDocument&, const VocabularyDocument&) = default;
};
