#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One transcript of the history.
struct HistoryEntry {
    QUuid id;
    QString text;
    QDateTime createdAt;
    double durationSeconds = 0;  // the take's length as recorded; 0 or less: none recorded
    int wordCount = 0;
    std::optional<QString> appName;
    std::optional<QString> appBundleID;

    // A new entry for a finished transcript: a fresh id, createdAt = now, the text's word
    // count, and the app texts trimmed (an empty result counts as none).
    static HistoryEntry make(const QString& text, const std::optional<QString>& appName,
                             const std::optional<QString>& appBundleID, double seconds,
                             const QDateTime& now);

    // The entries whose text, app name or bundle identifier contains the trimmed query,
    // ignoring case; a blank query gives all entries. Order is kept.
    static QList<HistoryEntry> search(const QList<HistoryEntry>& entries, const QString& query);

    // None when a required key is missing or any value has the wrong type. (The history is
    // written by writeHistoryJson.)
    static std::optional<HistoryEntry> fromJson(const QJsonValue& value);

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

Q_DECLARE_METATYPE(HistoryEntry)
