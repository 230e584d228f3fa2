/*
 * Converts the vocabulary to and from JSON, all or nothing on reading. decode() parses the bytes,
 * then listMember() hands the elements of each array to the fromJson() of their type; one element
 * that yields nothing makes its list, and so the whole document, yield nothing. encode() goes the
 * other way through toJsonArray() and toJson(). The key strings are spelled out in both
 * directions, so a renamed key must change in both.
 */
#include "speech/VocabularyDocument.h"

#include "core/ApplicationSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

std::optional<QString> stringMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing key gives an undefined value, which fails this test like a number would; an empty
    // string passes.
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

std::optional<QUuid> idMember(const QJsonObject& object)
{
    const auto text = stringMember(object, "id");
    return text ? parseUuid(*text) : std::nullopt;
}

template <typename T>
std::optional<QList<T>> listMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<T> list;
    for (const QJsonValue& element : value.toArray()) {
        auto item = T::fromJson(element);
        if (!item) {
            return std::nullopt;
        }
        list.append(std::move(*item));
    }
    return list;
}

template <typename T>
QJsonArray toJsonArray(const QList<T>& list)
{
    QJsonArray array;
    for (const T& item : list) {
        array.append(item.toJson());
    }
    return array;
}

}  // namespace

QJsonObject VocabularyWord::toJson() const
{
    return {{"id", uuidText(id)}, {"text", text}};
}

std::optional<VocabularyWord> VocabularyWord::fromJson(const QJsonValue& value)
{
    // toObject() gives an empty object for any other kind of value, so the lookups below simply
    // find nothing.
    const QJsonObject object = value.toObject();
    const auto id = idMember(object);
    const auto text = stringMember(object, "text");
    if (!value.isObject() || !id || !text) {
        return std::nullopt;
    }
    return VocabularyWord{*id, *text};
}

QJsonObject VocabularyReplacement::toJson() const
{
    return {{"from", from}, {"id", uuidText(id)}, {"to", to}};
}

std::optional<VocabularyReplacement> VocabularyReplacement::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const auto id = idMember(object);
    const auto from = stringMember(object, "from");
    const auto to = stringMember(object, "to");
    if (!value.isObject() || !id || !from || !to) {
        return std::nullopt;
    }
    // Filled in declaration order. Both texts are strings, so swapping them would compile and
    // reverse the rule.
    return VocabularyReplacement{*id, *from, *to};
}

const VocabularyDocument& VocabularyDocument::empty()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const VocabularyDocument document;
    return document;
}

QByteArray VocabularyDocument::encode() const
{
    return encodeDocument(QJsonObject{{"replacements", toJsonArray(replacements)}, {"words", toJsonArray(words)}});
}

std::optional<VocabularyDocument> VocabularyDocument::decode(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        return std::nullopt;
    }
    auto replacements = listMember<VocabularyReplacement>(json.object(), "replacements");
    auto words = listMember<VocabularyWord>(json.object(), "words");
    if (!replacements || !words) {
        return std::nullopt;
    }
    return VocabularyDocument{std::move(*words), std::move(*replacements)};
}
