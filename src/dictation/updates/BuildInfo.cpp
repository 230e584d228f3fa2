/*
 * Gathers the values compiled in by macro into a hash that is looked up by name.
 */
#include "dictation/updates/BuildInfo.h"

#ifndef SORBELIN_UPDATE_FEED_URL
#define SORBELIN_UPDATE_FEED_URL ""
#endif
#ifndef SORBELIN_UPDATE_PUBLIC_KEY
#define SORBELIN_UPDATE_PUBLIC_KEY ""
#endif

BuildInfo BuildInfo::current()
{
    QVariantHash entries;
    const auto add = [&](const QString& key, const char* value) {
        if (*value != '\0') {
            entries.insert(key, QString::fromUtf8(value));
        }
    };
    add(kUpdateFeedURLKey, SORBELIN_UPDATE_FEED_URL);
    add(kUpdatePublicKeyKey, SORBELIN_UPDATE_PUBLIC_KEY);
    return BuildInfo(std::move(entries));
}

QString BuildInfo::string(const QString& key) const
{
    const QVariant value = entries_.value(key);
    // No conversion takes place: an entry holding the number 5 gives an empty string, as does a
    // missing key.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}
