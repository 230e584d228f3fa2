/*
 * Builds a resource's path under the folder picked for the running program and hands it out only
 * if a file is there.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace platform {

QString Resources::folder()
{
    // Not kept: before the application object exists the program's folder is unknown.
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return folderFor(program, QStringLiteral(SORBELIN_INSTALLED_RESOURCES));
}

QString Resources::folderFor(const QString& programFolder, const QString& installedFolder)
{
    // With an empty program folder, the path below would become "/resources" at the root of the
    // file system.
    if (programFolder.isEmpty()) {
        return installedFolder;
    }
    const QString beside = programFolder + QStringLiteral("/resources");
    return QFileInfo(beside).isDir() ? beside : installedFolder;
}

// "/a/resources", "ding", "wav" and "cues" give "/a/resources/cues/ding.wav"; without a subfolder,
// "/a/resources/ding.wav".
QString Resources::filePath(const QString& folder, const QString& name, const QString& extension,
                            const QString& subfolder)
{
    QString file = folder;
    if (!subfolder.isEmpty()) {
        file += QLatin1Char('/') + subfolder;
    }
    return file + QLatin1Char('/') + name + QLatin1Char('.') + extension;
}

std::optional<QString> Resources::path(const QString& name, const QString& extension, const QString& subfolder)
{
    const QString file = filePath(folder(), name, extension, subfolder);
    // A directory of that name counts as missing too.
    if (!QFileInfo(file).isFile()) {
        return std::nullopt;
    }
    return file;
}

}  // namespace platform
