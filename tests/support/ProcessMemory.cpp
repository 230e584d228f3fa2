/*
 * Reads this process's memory figures from Linux's /proc and returns them in mebibytes.
 */
#include "ProcessMemory.h"

#include <QFile>

namespace {

// Gives 0.0 when the file cannot be opened or has no such field, so zero means no reading.
double mebibytesOf(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return 0.0;
    }
    const QByteArray prefix = field + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // The kernel writes kibibytes: "VmRSS: 20480 kB" gives 20.0.
            return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0.0;
}

}  // namespace

void resetPeakResidentMemory()
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly)) {
        reset.write("5");
    }
}

double residentMebibytes()
{
    return mebibytesOf("VmRSS");
}

double peakResidentMebibytes()
{
    return mebibytesOf("VmHWM");
}
