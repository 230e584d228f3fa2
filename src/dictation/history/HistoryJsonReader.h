#pragma once

#include "dictation/history/HistoryEntry.h"

#include <QByteArray>
#include <QList>

#include <optional>

// Reading "history.json". Every launch reads the whole history, and a QJsonDocument of it costs
// more than the disk does; the history as this application writes it is read straight from its
// text, and only what that reader leaves goes through the document tree.

// The entries of a history document in strict JSON, read without a document tree. None whenever
// the document holds anything this reader is not sure to read exactly as
// readHistoryJsonDocument does: a damaged document, or one that only the tolerant reader takes (a
// byte order mark, an escape or a number JSON does not allow, raw control characters, a key given
// twice, deep nesting). The caller then asks readHistoryJsonDocument.
std::optional<QList<HistoryEntry>> readPlainHistoryJson(const QByteArray& bytes);

// The entries of any history document that QJsonDocument reads, with all of its tolerances; none
// when the bytes are not a valid history document.
std::optional<QList<HistoryEntry>> readHistoryJsonDocument(const QByteArray& bytes);
