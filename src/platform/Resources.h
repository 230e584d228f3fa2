#pragma once

#include <QString>

#include <optional>

namespace platform {

// The application's own files (cue sounds, the acknowledgements text). They lie in the folder
// "resources" beside the program while it runs from its build tree, and in the "sorbelin"
// folder of the install prefix's share folder once installed.
class Resources {
public:
    // The resource folder of the running program.
    static QString folder();
    // The resource folder of a program in programFolder: its "resources" folder when there is
    // one, else installedFolder.
    static QString folderFor(const QString& programFolder, const QString& installedFolder);

    // Where name.extension lies in the subfolder of a resource folder (at its top when the
    // subfolder is empty); says nothing of whether it exists.
    static QString filePath(const QString& folder, const QString& name, const QString& extension,
                            const QString& subfolder = QString());
    // The path of the running program's resource name.extension in the subfolder, when that
    // file exists.
    static std::optional<QString> path(const QString& name, const QString& extension,
                                       const QString& subfolder = QString());
};

}  // namespace platform
