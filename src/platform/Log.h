#pragma once

#include <QString>

#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace platform {

inline constexpr const char* kLogSubsystem = "com.orvendale.kib";

// info: state changes and decisions; notice: the log's default level (summaries, ignored
// presses); error: watchdogs, time-outs, undone calls.
enum class LogLevel { Info, Notice, Error };

struct LogRecord {
    QString subsystem;
    QString category;
    LogLevel level;
    QString message;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called from any thread.
    virtual void write(const LogRecord& record) = 0;
};

// Lines on standard error, one a record.
class StderrLogSink final : public LogSink {
public:
    void write(const LogRecord& record) override;
};

// The sink every logger writes to; standard error until another is installed.
void installLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> currentLogSink();

// One argument of a log line. Texts are private unless the format marks them public.
class LogArg {
public:
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    LogArg(T value)
    {
        if constexpr (std::is_signed_v<T>) {
            value_ = static_cast<long long>(value);
        } else {
            value_ = static_cast<unsigned long long>(value);
        }
    }
    LogArg(bool value) : value_(value) {}
    LogArg(double value) : value_(value) {}
    LogArg(float value) : value_(static_cast<double>(value)) {}
    LogArg(const QString& value) : value_(value) {}
    LogArg(const char* value) : value_(QString::fromUtf8(value)) {}
    LogArg(const std::string& value) : value_(QString::fromStdString(value)) {}

    using Value = std::variant<long long, unsigned long long, double, bool, QString>;
    const Value& value() const { return value_; }

private:
    Value value_;
};

// Formats a line from a printf-style format with the unified log's annotations:
// "%{public}s" and "%{public}@" show a text, "%s" and "%{private}s" show "<private>",
// "%{bool}d" shows true or false, numbers take the usual flags, width and precision.
QString formatLogMessage(const char* format, std::initializer_list<LogArg> args);

class Logger {
public:
    explicit Logger(const char* category) : category_(QString::fromUtf8(category)) {}

    template <typename... A>
    void info(const char* format, const A&... args) const
    {
        write(LogLevel::Info, format, {LogArg(args)...});
    }
    template <typename... A>
    void notice(const char* format, const A&... args) const
    {
        write(LogLevel::Notice, format, {LogArg(args)...});
    }
    template <typename... A>
    void error(const char* format, const A&... args) const
    {
        write(LogLevel::Error, format, {LogArg(args)...});
    }

    const QString& category() const { return category_; }

private:
    void write(LogLevel level, const char* format, std::initializer_list<LogArg> args) const;

    QString category_;
};

}  // namespace platform
