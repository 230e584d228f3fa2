#pragma once

#include "platform/Log.h"

namespace platform::linux_ {

// Log records into the systemd journal, with the subsystem and category as fields.
class JournalLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// The journal when its socket exists (without journald, journal writes are silently
// dropped), else standard error.
std::shared_ptr<LogSink> makeSystemLogSink();

}  // namespace platform::linux_
