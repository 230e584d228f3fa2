/*
 * Asks Qt on each call, so a version set later shows.
 */
#include "app/AppVersion.h"

#include <QCoreApplication>

QString appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}
