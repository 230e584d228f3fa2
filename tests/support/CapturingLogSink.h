#pragma once

#include "platform/Log.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

// Keeps every log record written while it is installed; reinstalls the previous sink when
// the scope ends.
class CapturingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord& record) override;

    QList<platform::LogRecord> records() const;
    // Every message, prefixed "category/level: ".
    QStringList lines() const;
    bool contains(const QString& fragment) const;
    // Whether any message anywhere contains the text (for texts that must never be logged).
    bool mentions(const QString& text) const { return contains(text); }
    void clear();

private:
    mutable std::mutex mutex_;
    QList<platform::LogRecord> records_;
};

class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    CapturingLogSink& sink() { return *sink_; }
    CapturingLogSink* operator->() { return sink_.get(); }

private:
    std::shared_ptr<CapturingLogSink> sink_;
    std::shared_ptr<platform::LogSink> previous_;
};
