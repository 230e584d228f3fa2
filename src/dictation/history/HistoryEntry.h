#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One member of an entry's JSON object as a reader found it, before its type is checked.
struct HistoryJsonMember {
    enum class Kind { absent, null, string, number, other };
    Kind kind = Kind::absent;
    QString string;     // for a string
    double number = 0;  // for a number
};

// The members an entry is made of, whichever JSON reader took them out of their object. The
// identifier and the date are read by the reader, from the text it has; none when either is
// missing, not a string or not in its form.
struct HistoryJsonMembers {
    std::optional<QUuid> id;
    std::optional<QDateTime> createdAt;
    HistoryJsonMember text, durationSeconds, wordCount, appName, appBundleID;
};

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
    // The entries created at or after the cut-off, in their order; all of them for none.
    static QList<HistoryEntry> since(const QList<HistoryEntry>& entries, const std::optional<QDateTime>& cutoff);

    // None when a required key is missing or any value has the wrong type. (The history is
    // written by writeHistoryJson.)
    static std::optional<HistoryEntry> fromJson(const QJsonValue& value);
    // The same rules for members already taken out of their object.
    static std::optional<HistoryEntry> fromMembers(HistoryJsonMembers members);

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

Q_DECLARE_METATYPE(HistoryEntry)
