#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The few reads of local files that the sound lookups make, behind a seam so that their rules
// can be tried on files that vanish or cannot be read.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Whether the path names a regular file (a link to one counts).
    virtual bool isFile(const QString& path) const = 0;
    // The whole file; none when it cannot be opened or read.
    virtual std::optional<QByteArray> readFile(const QString& path) const = 0;
    // The names in a folder, without "." and ".."; none when the folder cannot be listed.
    virtual std::optional<QStringList> folderEntries(const QString& folder) const = 0;
};

// The machine's own files.
class LocalFileSystem final : public FileSystem {
public:
    bool isFile(const QString& path) const override;
    std::optional<QByteArray> readFile(const QString& path) const override;
    std::optional<QStringList> folderEntries(const QString& folder) const override;
};

}  // namespace platform
