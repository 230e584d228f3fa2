#pragma once

#include "core/ApplicationSupport.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// What becomes of the application's documents (history, statistics, vocabulary, settings), in
// the log category "documents": a document set aside, with its new name, and a save that
// failed. The content of a document is never logged.
//
// A document whose saves keep failing (a full disk) is logged once, when the first one fails;
// after a save of it succeeds, the next failure is logged again. Safe from any thread.
namespace DocumentLog {

// quarantineIfCorrupt, saying in the log where a damaged document went.
void setAsideIfCorrupt(const QString& path, const QString& stem,
                       const std::function<bool(const QByteArray&)>& decodes, const QDateTime& now,
                       const std::optional<FileSignature>& knownValid = std::nullopt);

// Runs the steps of one save of the document at path; a DocumentError they throw is logged
// (once while saves keep failing) and thrown on.
void guardSave(const QString& path, const std::function<void()>& steps);

}  // namespace DocumentLog

}  // namespace platform
