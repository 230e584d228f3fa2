#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform::linux_ {

// What a download wrote into a variant folder: each model file's path inside the folder, its
// size and its SHA-256. The recognizer ends the whole process on some damaged files instead of
// reporting them, so no file reaches it that does not match its record.
//
// The record lies with the package's other download bookkeeping, in the repository's hub cache
// folder, as "<variant folder name>.metadata"; deleting a model deletes it with the folder.
struct PocketSphinxModelRecord {
    struct File {
        QString path;  // inside the variant folder, e.g. "AudioEncoder.mlmodelc/mdef"
        qint64 size = 0;
        QByteArray sha256;
        friend bool operator==(const File&, const File&) = default;
    };
    std::vector<File> files;

    static QString pathFor(const QString& variantFolder);
    // None when there is no record, when it cannot be read, or when it lacks a model file.
    static std::optional<PocketSphinxModelRecord> read(const QString& variantFolder);
    // Atomically; throws SpeechPackageError.
    void write(const QString& variantFolder) const;

    const File* find(const QString& path) const;
};

// The path of a model file inside a variant folder.
QString modelFilePath(const char* part, const char* name);
// Every model file is a regular file of its recorded size. Reads no file.
bool sizesMatch(const QString& variantFolder, const PocketSphinxModelRecord& record);
// The size and SHA-256 of a regular file inside the folder, read whole; none when it is not one
// or cannot be read.
std::optional<PocketSphinxModelRecord::File> measureFile(const QString& variantFolder, const QString& path);

}  // namespace platform::linux_
