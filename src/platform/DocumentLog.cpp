/*
 * Wraps the quarantine and the saving of documents with logging, keeping paths whose last save
 * failed in one mutex-guarded set so that repeated failures log one error.
 */
#include "platform/DocumentLog.h"

#include "platform/Log.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace platform::DocumentLog {

namespace {

const Logger& log()
{
    static const Logger logger("documents");
    return logger;
}

std::mutex failingMutex;
QSet<QString> failing;  // paths whose last save failed and was logged

}  // namespace

void setAsideIfCorrupt(const QString& path, const QString& stem,
                       const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now,
                       const std::optional<FileSignature>& knownValid)
{
    const std::optional<QString> newName = quarantineIfCorrupt(path, stem, decodes, now, folderEntryNames, knownValid);
    if (newName) {
        log().notice("%{public}s could not be read and was set aside as %{public}s", QFileInfo(path).fileName(),
                     *newName);
    }
}

void guardSave(const QString& path, const std::function<void()>& steps)
{
    try {
        steps();
    } catch (const DocumentError& error) {
        bool first = false;
        {
            // Lookup and insert share one lock, so when two threads fail on the same path only one
            // gets first; the log is written after the lock is released.
            const std::lock_guard lock(failingMutex);
            first = !failing.contains(path);
            failing.insert(path);
        }
        if (first) {
            log().error("%{public}s was not saved: %{public}s", QFileInfo(path).fileName(), error.errorDescription());
        }
        throw;
    }
    // Reached only when steps returned normally: an exception other than DocumentError skips both
    // the catch and this, leaving the set as it was.
    const std::lock_guard lock(failingMutex);
    failing.remove(path);
}

}  // namespace platform::DocumentLog
