/*
 * Reads local files and folders through Qt and turns a failed open, read or listing into none, so
 * a caller can tell failure from an empty file or folder.
 */
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {

bool LocalFileSystem::isFile(const QString& path) const
{
    return QFileInfo(path).isFile();
}

std::optional<QByteArray> LocalFileSystem::readFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before a failure, so only error() tells a cut-short file
    // from a whole one.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QStringList> LocalFileSystem::folderEntries(const QString& folder) const
{
    const QDir dir(folder);
    // Tested first, because entryList gives an empty list for a folder it cannot read as well.
    if (!dir.exists() || !QFileInfo(folder).isReadable()) {
        return std::nullopt;
    }
    return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

}  // namespace platform
