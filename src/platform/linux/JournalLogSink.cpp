/*
 * Sends log records to the systemd journal as structured fields, and chooses between that sink and
 * standard error by looking for journald's socket.
 */
#include "platform/linux/JournalLogSink.h"

#include <QFileInfo>

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace platform::linux_ {

namespace {
int priority(LogLevel level)
{
    switch (level) {
    case LogLevel::Info:
        return LOG_INFO;
    case LogLevel::Notice:
        return LOG_NOTICE;
    case LogLevel::Error:
        return LOG_ERR;
    }
    // Reached only by a value that is not one of the enumerators above.
    return LOG_NOTICE;
}
}  // namespace

void JournalLogSink::write(const LogRecord& record)
{
    const QByteArray message = record.message.toUtf8();
    const QByteArray subsystem = record.subsystem.toUtf8();
    const QByteArray category = record.category.toUtf8();
    // Each argument is a printf format followed by its values, and the null pointer ends the list.
    // The text goes through %s, so a percent sign in a message is not read as a format.
    sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priority(record.level),
                    "SYSLOG_IDENTIFIER=sorbelin", "KIB_SUBSYSTEM=%s", subsystem.constData(),
                    "KIB_CATEGORY=%s", category.constData(), nullptr);
}

std::shared_ptr<LogSink> makeSystemLogSink()
{
    if (QFileInfo::exists(QStringLiteral("/run/systemd/journal/socket"))) {
        return std::make_shared<JournalLogSink>();
    }
    return std::make_shared<StderrLogSink>();
}

}  // namespace platform::linux_
