#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QtTest>

// Tests that need the headless desktop (X server, session bus, sound server, tray host)
// carry the marker SORBELIN_DESKTOP_TEST in their source, which labels them "desktop", and
// skip themselves when the test desktop script did not start them.
namespace testdesktop {

inline bool available()
{
    return qEnvironmentVariable("SORBELIN_TEST_DESKTOP") == QLatin1String("1");
}

// The FIFO behind the fake microphone, and the name of its sound-server source.
inline QString micFifo() { return qEnvironmentVariable("SORBELIN_TEST_MIC_FIFO"); }
inline QString micSource() { return qEnvironmentVariable("SORBELIN_TEST_MIC_SOURCE"); }

// Switches the desktop's accessibility support (org.a11y.Status IsEnabled), which a stock
// desktop leaves off unless a screen reader runs. Programs started afterwards follow it.
inline void setAccessibilitySupport(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 2000);
}

}  // namespace testdesktop

#define SORBELIN_REQUIRE_DESKTOP()                                                \
    do {                                                                         \
        if (!testdesktop::available())                                           \
            QSKIP("needs the headless test desktop (scripts/test-desktop)");     \
    } while (false)
