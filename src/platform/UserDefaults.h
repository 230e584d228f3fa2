#pragma once

#include "core/SettingsKeys.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

namespace platform {

// The user's settings: a typed key-value store. A stored value is a bool, an integer (qint64),
// a double, a string or data (QByteArray), and reads back with the same type.
//
// The typed getters are tolerant the way the settings readers expect: an absent value gives
// false, 0 or none; numbers and strings convert into each other where that makes sense.
// Safe to use from any thread.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The stored object, or an invalid QVariant when the key holds none.
    virtual QVariant object(const QString& key) const = 0;
    virtual void setObject(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;

    bool contains(const QString& key) const { return object(key).isValid(); }

    // A bool; numbers are true when non-zero; a string is true when it starts (after blanks and
    // a sign and zeros) with Y, y, T, t or a digit 1 to 9.
    bool boolValue(const QString& key) const;
    // An integer; a double is truncated; a string gives its leading decimal integer, or 0.
    qint64 integerValue(const QString& key) const;
    // A double; a string gives its leading decimal number, or 0.
    double doubleValue(const QString& key) const;
    // A string; a number gives its shortest text ("5.7"); other types count as absent.
    std::optional<QString> stringValue(const QString& key) const;
    // Data; other types count as absent.
    std::optional<QByteArray> dataValue(const QString& key) const;

    // A setting of the table, or its fallback when the key holds no value.
    bool value(const settings::BoolKey& key) const { return contains(key.name) ? boolValue(key.name) : key.fallback; }
    QString value(const settings::StringKey& key) const { return stringValue(key.name).value_or(key.fallback); }

    void setBool(const QString& key, bool value) { setObject(key, QVariant(value)); }
    void setInteger(const QString& key, qint64 value) { setObject(key, QVariant(value)); }
    void setDouble(const QString& key, double value) { setObject(key, QVariant(value)); }
    void setString(const QString& key, const QString& value) { setObject(key, QVariant(value)); }
    void setData(const QString& key, const QByteArray& value) { setObject(key, QVariant(value)); }

    // Brings a value to one of the five stored types; anything else gives an invalid QVariant.
    static QVariant normalized(const QVariant& value);
};

// Settings held in memory only: for tests, and for a process that cannot write its file.
class MemoryUserDefaults : public UserDefaults {
public:
    QVariant object(const QString& key) const override;
    void setObject(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

protected:
    mutable std::mutex mutex_;
    QHash<QString, QVariant> values_;
};

// Settings in a JSON file, written (atomically) at every change. A file that is missing or
// cannot be read or parsed starts empty, and is set aside as "settings.corrupt-<stamp>.json"
// before the first write, like the other documents, so that the user's settings are never
// overwritten by a file of defaults. A value of a type the store does not keep (null, an array,
// an object) is not readable through it but is written back as it was until its key is set or
// removed.
class JsonFileUserDefaults final : public MemoryUserDefaults {
public:
    // The file's folder is the application's own: when it exists it is closed to other users
    // (closeFolderToOthers); the first write makes it 0700 when it does not.
    explicit JsonFileUserDefaults(QString path);

    // The settings file of this user: "settings.json" in the application's XDG config folder.
    static QString standardPath();

    const QString& path() const { return path_; }
    void setObject(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

private:
    void load();
    void writeLocked() const;

    QString path_;
    QJsonObject kept_;  // the values of types the store does not keep, by key
};

}  // namespace platform
