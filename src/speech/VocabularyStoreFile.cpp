/*
 * Keeps the vocabulary as one JSON document at fileURL. Loading gives the empty document both when
 * no bytes come back and when they do not decode, so its caller cannot tell the two apart.
 */
#include "speech/VocabularyStore.h"

#include "core/ApplicationSupport.h"
#include "platform/DocumentLog.h"

#include <QDir>

VocabularyStore VocabularyStore::inApplicationSupport()
{
    return {QDir(applicationSupportFolder(true)).filePath(QStringLiteral("vocabulary.json"))};
}

VocabularyDocument VocabularyStore::load() const
{
    const auto bytes = readDocumentFile(fileURL);
    if (!bytes) {
        return VocabularyDocument::empty();
    }
    return VocabularyDocument::decode(*bytes).value_or(VocabularyDocument::empty());
}

void VocabularyStore::quarantineCorruptFile(const QDateTime& now) const
{
    platform::DocumentLog::setAsideIfCorrupt(
        fileURL, QStringLiteral("vocabulary.corrupt"),
        [](const QByteArray& bytes) { return VocabularyDocument::decode(bytes).has_value(); }, now);
}

void VocabularyStore::save(const QList<VocabularyWord>& words, const QList<VocabularyReplacement>& replacements,
                           const QDateTime& now) const
{
    platform::DocumentLog::guardSave(fileURL, [&] {
        // Must run before the write: load() shows an undecodable file as empty, so saving first
        // would replace its bytes.
        quarantineCorruptFile(now);
        writeDocumentAtomically(fileURL, VocabularyDocument{words, replacements}.encode());
    });
}
