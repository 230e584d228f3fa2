#pragma once

#include "core/KibError.h"

#include <QByteArray>
#include <QByteArrayView>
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
// and its parents are made, the folder itself private to the user (made 0700, or closed to others
// when it exists); a failure to make them is ignored. Never fails.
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

// The largest document read at all: anything bigger is unreadable, not a reason to fill memory.
inline constexpr qint64 kMaxDocumentBytes = qint64(1) << 30;

// What tells one version of a file from another without reading it: a write, a rename over it
// or a change of its times moves one of these.
struct FileSignature {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    friend bool operator==(const FileSignature&, const FileSignature&) = default;
};

// The signature of what is at path now (links followed); none when nothing is there.
std::optional<FileSignature> fileSignature(const QString& path);

// Before a save: when something is at path that cannot be read or does not decode, it is moved
// to "<stem>-<stamp>.json" (or "<stem>-<stamp>-2.json", -3, ...) beside it, so that a damaged
// document is never overwritten. The move never replaces an existing entry; a failed move throws
// DocumentError and leaves everything in place. The copy is closed to others (0600 at most).
// `decodes` is the document's own decoder. Gives the new name of a document it set aside.
std::optional<QString> quarantineIfCorrupt(const QString& path, const QString& stem,
                                           const std::function<bool(const QByteArray&)>& decodes,
                                           const QDateTime& now);
// The same with the folder's listing supplied, so that a failing listing can be shown; and with
// the signature of a file known to be valid, which then is not read again.
std::optional<QString> quarantineIfCorrupt(const QString& path, const QString& stem,
                                           const std::function<bool(const QByteArray&)>& decodes,
                                           const QDateTime& now,
                                           const std::function<QStringList(const QString& folder)>& listFolder,
                                           const std::optional<FileSignature>& knownValid = std::nullopt);

struct DocumentFile {
    QByteArray bytes;
    FileSignature signature;
};

// Reads a regular file (a link to one is followed) block by block: `opened` gets its signature
// first, `consume` each block. False when it is anything but a regular file (nothing is read
// then), when it holds more than `limit` bytes, or when a read fails. Never waits for a FIFO's
// writer.
bool readRegularFile(const QString& path, qint64 limit, const std::function<void(const FileSignature&)>& opened,
                     const std::function<void(QByteArrayView block)>& consume);

// A document as it is read at launch and by the set-aside test: only a regular file (a link to
// one is followed) of at most kMaxDocumentBytes. A device, a FIFO, a socket, a folder, a bigger
// file, a missing file and a failed read all give none. Never waits for a FIFO's writer.
std::optional<DocumentFile> readDocument(const QString& path);
// Its bytes.
std::optional<QByteArray> readDocumentFile(const QString& path);

// A folder that holds the user's own files: made with mode 0700 when missing (its parents as
// usual). False when it is not a folder and cannot be made one.
bool makePrivateFolder(const QString& folder);
// Takes the group's and others' rights from a folder of this user's and from the regular files
// directly in it (0700 and 0600 at most), as the application does at start-up with its own
// folders and documents, which an earlier version made readable to all. Links and what is in
// subfolders are left alone.
void closeFolderToOthers(const QString& folder);

// Writes a file whole or not at all: the bytes go to a new file of mode 0600 beside the target,
// which commit() syncs and renames over it. Until then the target is untouched, and a writer
// destroyed without a successful commit leaves nothing behind. Each step that fails throws
// DocumentError: a write cut short by a full disk, a failed sync, a failed rename.
class AtomicFileWriter {
public:
    // Makes the target's folder (makePrivateFolder) and the new file.
    explicit AtomicFileWriter(QString path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(const char* data, qint64 size);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    // Syncs the bytes to the disk, then puts the file in place; the signature of the new file.
    FileSignature commit();

private:
    [[noreturn]] void fail(const QString& step, int error);
    void discard();

    QString path_;
    QString temporaryPath_;  // empty while the new file has no name
    int fd_ = -1;
};

// Makes the file's folder and replaces the file atomically (AtomicFileWriter): a reader sees the
// old document or the new one, never a mixture, also when the process dies during the write or
// the disk is full. The signature of the new file.
FileSignature writeDocumentAtomically(const QString& path, const QByteArray& bytes);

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
