#pragma once

#include "core/KibError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>
#include <QUuid>

#include <functional>
#include <optional>

// The folder of the application's own files (the history, statistics and vocabulary documents
// and the speech models) and the rules the three documents share: their JSON form, how a damaged
// one is set aside before a save, and the atomic write.

// A failed step of saving a document: the set-aside move, the folder's creation or the write.
class DocumentError : public DescribedError {
public:
    explicit DocumentError(QString description) : description_(std::move(description)) {}
    QString errorDescription() const override { return description_; }

private:
    QString description_;
};

// "com.orvendale.kib" inside the user's data folder (~/.local/share). With create, the folder
// and its parents are made; a failure to make them is ignored. Never fails.
QString applicationSupportFolder(bool create);
// The same below a given data folder; an empty one (the system could not name it) falls back to
// "Library/Application Support" in the home folder.
QString applicationSupportFolderIn(const QString& dataFolder, bool create);

// The moment of a save as 15 characters, "yyyyMMdd-HHmmss", in UTC on the Gregorian calendar,
// whatever the user's locale and time zone.
QString corruptBackupStamp(const QDateTime& date);

// The names of every entry (files and folders, hidden ones too) of a folder; empty when the
// folder cannot be listed.
QStringList folderEntryNames(const QString& folder);

// Before a save: when something is at path that cannot be read or does not decode, it is moved
// to "<stem>-<stamp>.json" (or "<stem>-<stamp>-2.json", -3, ...) beside it, so that a damaged
// document is never overwritten. The move never replaces an existing entry; a failed move throws
// DocumentError and leaves everything in place. `decodes` is the document's own decoder.
void quarantineIfCorrupt(const QString& path, const QString& stem,
                         const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now);
// The same with the folder's listing supplied, so that a failing listing can be shown.
void quarantineIfCorrupt(const QString& path, const QString& stem,
                         const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now,
                         const std::function<QStringList(const QString& folder)>& listFolder);

// The whole content of a file; none when it is missing or cannot be read (a folder, say).
std::optional<QByteArray> readDocumentFile(const QString& path);

// Makes the file's folder and replaces the file atomically: a reader sees the old document or
// the new one, never a mixture, also when the process dies during the write.
void writeDocumentAtomically(const QString& path, const QByteArray& bytes);

// UTF-8, indented, the members of every object in ascending key order. Only an object or an
// array is a document; anything else throws DocumentError.
QByteArray encodeDocument(const QJsonValue& document);

// "2024-05-01T09:03:07Z": UTC, whole seconds (a fraction is cut off).
QString iso8601Text(const QDateTime& date);
// The same 20 characters written to `text`, for the years 1 to 9999; false (nothing written)
// for any other date, which only iso8601Text spells.
bool iso8601Chars(const QDateTime& date, char* text);
// Reads exactly the form iso8601Text writes; a fraction, another zone or any other form fails.
std::optional<QDateTime> parseIso8601Strict(const QString& text);
// The same for the text in UTF-8.
std::optional<QDateTime> parseIso8601Strict(QUtf8StringView text);

// The canonical 36-character form with upper-case digits, no braces.
QString uuidText(const QUuid& uuid);
// The same 36 characters written to `text`.
void uuidChars(const QUuid& uuid, char* text);
// The canonical 36-character form in either case; anything else (braces included) fails.
std::optional<QUuid> parseUuid(const QString& text);
// The same for the text in UTF-8.
std::optional<QUuid> parseUuid(QUtf8StringView text);
// A count of the documents: a JSON number that is a whole value within int's range.
std::optional<int> jsonInteger(const QJsonValue& value);
// The same for the number itself.
std::optional<int> wholeNumberAsInt(double number);
