/*
 * Puts things that are not a usable document at a path, and checks afterwards that they are still
 * there. hostileFiles() supplies the kinds as test rows, makeHostileFile() creates one, and
 * isStillHostile() recognises it by kind or size.
 */
#include "HostileFiles.h"

#include "core/ApplicationSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// The start of a history document, cut short.
const QByteArray truncatedDocument = R"([{"appName": "Editor", "createdAt": "2025-03-04T05:06:07Z", "id": "5C0F)";

}  // namespace

const std::vector<std::pair<const char*, HostileFile>>& hostileFiles()
{
    static const std::vector<std::pair<const char*, HostileFile>> all{
        {"link to /dev/zero", HostileFile::linkToZero}, {"link to /dev/urandom", HostileFile::linkToRandom},
        {"FIFO", HostileFile::fifo},                    {"folder", HostileFile::folder},
        {"truncated", HostileFile::truncated},          {"over the size limit", HostileFile::overTheLimit},
    };
    return all;
}

// The path should be free: link() and mkfifo() fail when something is already there, while an
// existing folder is accepted and an existing file is overwritten.
bool makeHostileFile(HostileFile kind, const QString& path)
{
    switch (kind) {
    case HostileFile::linkToZero:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    case HostileFile::linkToRandom:
        return QFile::link(QStringLiteral("/dev/urandom"), path);
    case HostileFile::fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case HostileFile::folder:
        return QDir().mkpath(path);
    case HostileFile::truncated: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(truncatedDocument) == truncatedDocument.size();
    }
    case HostileFile::overTheLimit: {
        // Sparse: it takes no space, but reading it would take more memory than any document.
        QFile file(path);
        // One byte over is the smallest size beyond the limit, and isStillHostile() looks for
        // exactly that size.
        return file.open(QIODevice::WriteOnly) && file.resize(kMaxDocumentBytes + 1);
    }
    }
    return false;
}

// Looks only at metadata and never opens the path, since opening a FIFO for reading waits for a
// writer and the linked devices never end.
bool isStillHostile(HostileFile kind, const QString& path)
{
    const QFileInfo info(path);
    struct stat status {};
    switch (kind) {
    case HostileFile::linkToZero:
    case HostileFile::linkToRandom:
        // Tests the link itself, not its target, so either link kind passes for the other.
        return info.isSymLink();
    case HostileFile::fifo:
        // lstat() does not follow links, so a link to a FIFO does not count as one.
        return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    case HostileFile::folder:
        return info.isDir();
    case HostileFile::truncated:
        // Compares the length only, not the bytes.
        return info.isFile() && info.size() == truncatedDocument.size();
    case HostileFile::overTheLimit:
        return info.isFile() && info.size() == kMaxDocumentBytes + 1;
    }
    return false;
}
