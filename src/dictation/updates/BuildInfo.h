#pragma once

#include <QString>
#include <QVariantHash>

// Facts fixed when the application was built, looked up by name.
class BuildInfo {
public:
    static inline const QString kUpdateFeedURLKey = QStringLiteral("UpdateFeedURL");
    static inline const QString kUpdatePublicKeyKey = QStringLiteral("UpdatePublicKey");

    BuildInfo() = default;
    explicit BuildInfo(QVariantHash entries) : entries_(std::move(entries)) {}

    // This build's own: the update feed and key given to CMake (SORBELIN_UPDATE_FEED_URL,
    // SORBELIN_UPDATE_PUBLIC_KEY), absent when none were given.
    static BuildInfo current();

    // The entry when it is a text, else "".
    QString string(const QString& key) const;

private:
    QVariantHash entries_;
};
