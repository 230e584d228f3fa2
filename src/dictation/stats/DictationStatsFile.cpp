/*
 * Turns stored bytes into a statistics document and back, leaving the format to
 * DictationStatsDocument, and on a save sets aside a file that does not decode before replacing
 * it.
 */
#include "dictation/stats/DictationStatsFile.h"

#include "core/ApplicationSupport.h"
#include "platform/DocumentLog.h"

#include <QDir>

DictationStatsFile DictationStatsFile::inApplicationSupport()
{
    return {QDir(applicationSupportFolder(true)).filePath(QStringLiteral("stats.json"))};
}

std::optional<DictationStatsDocument> DictationStatsFile::read() const
{
    const auto bytes = readDocumentFile(fileURL);
    return bytes ? DictationStatsDocument::decode(*bytes) : std::nullopt;
}

DictationStatsDocument DictationStatsFile::load() const
{
    return read().value_or(DictationStatsDocument::empty());
}

QByteArray DictationStatsFile::encode(const DictationStatsDocument& document)
{
    return document.encode();
}

void DictationStatsFile::quarantineIfCorrupt(const QDateTime& now) const
{
    platform::DocumentLog::setAsideIfCorrupt(
        fileURL, QStringLiteral("stats.corrupt"),
        [](const QByteArray& bytes) { return DictationStatsDocument::decode(bytes).has_value(); }, now);
}

void DictationStatsFile::save(const DictationStatsDocument& document, const QDateTime& now) const
{
    platform::DocumentLog::guardSave(fileURL, [&] {
        // Must run before the write, which replaces the file at this path and would lose the
        // damaged bytes. If moving them aside throws, the write is not reached.
        quarantineIfCorrupt(now);
        writeDocumentAtomically(fileURL, encode(document));
    });
}
