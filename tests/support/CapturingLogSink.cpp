/*
 * Collects log records under a mutex, so threads may log while a test reads. Searching and
 * formatting work on the copy that records() returns, so the lock is not held meanwhile.
 */
#include "CapturingLogSink.h"

void CapturingLogSink::write(const platform::LogRecord& record)
{
    std::lock_guard lock(mutex_);
    records_.append(record);
}

QList<platform::LogRecord> CapturingLogSink::records() const
{
    std::lock_guard lock(mutex_);
    return records_;
}

QStringList CapturingLogSink::lines() const
{
    // Indexed by the level's numeric value, so the order must follow the enum's.
    static const char* names[] = {"info", "default", "error"};
    QStringList out;
    for (const auto& r : records()) {
        out << QStringLiteral("%1/%2: %3").arg(r.category, QString::fromLatin1(names[static_cast<int>(r.level)]), r.message);
    }
    return out;
}

bool CapturingLogSink::contains(const QString& fragment) const
{
    for (const auto& r : records()) {
        if (r.message.contains(fragment)) {
            return true;
        }
    }
    return false;
}

void CapturingLogSink::clear()
{
    std::lock_guard lock(mutex_);
    records_.clear();
}

ScopedLogCapture::ScopedLogCapture()
    : sink_(std::make_shared<CapturingLogSink>()), previous_(platform::currentLogSink())
{
    platform::installLogSink(sink_);
}

// Nested captures must end in reverse order, or an outer sink is lost.
ScopedLogCapture::~ScopedLogCapture()
{
    platform::installLogSink(previous_);
}
