/*
 * Turns a printf-style format and typed arguments into one line of text and hands it to the shared
 * sink. Logger::write formats on the calling thread; formatLogMessage copies the literal runs,
 * parseSpec reads each conversion and render makes its text. One argument iterator passes by
 * reference through all of them, so a '*' and the value after it are taken in the order the format
 * names them. The sink pointer is the only shared state, and the mutex is let go of before the
 * sink writes.
 */
#include "platform/Log.h"

#include <QByteArray>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_sinkMutex;
std::shared_ptr<LogSink> g_sink;

const char* levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::Info:
        return "info";
    case LogLevel::Notice:
        return "default";
    case LogLevel::Error:
        return "error";
    }
    return "default";
}

// One conversion taken apart, so that render can put together a new printf format that fits the
// stored value's type.
struct Spec {
    QStringList annotations;
    QByteArray flags;       // flags, width and precision, as written ('*' already replaced)
    QByteArray length;      // hh, h, l, ll, z, j, t, q, L
    char conversion = 0;
};

using ArgIterator = std::initializer_list<LogArg>::const_iterator;

bool isFlag(char c)
{
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}

bool isLength(char c)
{
    return c == 'h' || c == 'l' || c == 'z' || c == 'j' || c == 't' || c == 'q' || c == 'L';
}

// Declared ahead because takeStar reads its number through it.
long long asSigned(const LogArg::Value& v);

// A '*' width or precision takes the next argument, as printf does ("%.*f" with 1 and 2.35
// gives "2.4"). A negative width pads on the right; a negative precision counts as none.
void takeStar(QByteArray& flags, bool precision, ArgIterator& next, ArgIterator end)
{
    long long value = 0;
    // With no argument left the star counts as 0, and the conversion itself then comes out as
    // "<missing>".
    if (next != end) {
        value = asSigned(next->value());
        ++next;
    }
    constexpr long long longest = 4096;
    if (precision) {
        if (value < 0) {
            // With the '.' gone printf uses its default: "%.*f" with -1 becomes "%f", six
            // decimals.
            flags.chop(1);  // the '.'
        } else {
            flags += QByteArray::number(std::min(value, longest));
        }
        return;
    }
    if (value < 0) {
        flags += '-';
    }
    // The range is tested before std::abs, since the smallest long long has no positive
    // counterpart. A width of -5000 gives "-4096": padded on the right and capped.
    flags += QByteArray::number(value < -longest || value > longest ? longest : std::abs(value));
}

// Parses one conversion after a '%'; returns the index just past it, or -1 when malformed.
int parseSpec(const QByteArray& format, int i, Spec& spec, ArgIterator& next, ArgIterator end)
{
    const int n = format.size();
    // "%{public, bool}d" gives the annotations "public" and "bool"; a brace that never closes
    // makes the conversion malformed.
    if (i < n && format[i] == '{') {
        const int close = format.indexOf('}', i);
        if (close < 0) {
            return -1;
        }
        for (const QString& part : QString::fromUtf8(format.mid(i + 1, close - i - 1)).split(u',')) {
            spec.annotations << part.trimmed();
        }
        i = close + 1;
    }
    while (i < n && isFlag(format[i])) {
        spec.flags += format[i++];
    }
    if (i < n && format[i] == '*') {
        takeStar(spec.flags, false, next, end);
        ++i;
    }
    while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
        spec.flags += format[i++];
    }
    if (i < n && format[i] == '.') {
        spec.flags += format[i++];
        if (i < n && format[i] == '*') {
            takeStar(spec.flags, true, next, end);
            ++i;
        }
        while (i < n && std::isdigit(static_cast<unsigned char>(format[i]))) {
            spec.flags += format[i++];
        }
    }
    // Read only to get past it to the conversion letter. render puts in its own "ll", because
    // LogArg has already widened every integer to 64 bits.
    while (i < n && isLength(format[i])) {
        spec.length += format[i++];
    }
    if (i >= n) {
        return -1;
    }
    spec.conversion = format[i];
    return i + 1;
}

// A text counts as 0, a double loses its fraction, and an unsigned value above the signed range
// wraps to a negative one.
long long asSigned(const LogArg::Value& v)
{
    if (auto* p = std::get_if<long long>(&v)) return *p;
    if (auto* p = std::get_if<unsigned long long>(&v)) return static_cast<long long>(*p);
    if (auto* p = std::get_if<bool>(&v)) return *p ? 1 : 0;
    if (auto* p = std::get_if<double>(&v)) return static_cast<long long>(*p);
    return 0;
}

// Unsigned values are taken directly, to keep their full range; a negative one wraps, so -1 under
// "%x" prints sixteen f's.
unsigned long long asUnsigned(const LogArg::Value& v)
{
    if (auto* p = std::get_if<unsigned long long>(&v)) return *p;
    return static_cast<unsigned long long>(asSigned(v));
}

double asDouble(const LogArg::Value& v)
{
    if (auto* p = std::get_if<double>(&v)) return *p;
    if (auto* p = std::get_if<unsigned long long>(&v)) return static_cast<double>(*p);
    return static_cast<double>(asSigned(v));
}

QString asText(const LogArg::Value& v)
{
    if (auto* p = std::get_if<QString>(&v)) return *p;
    if (auto* p = std::get_if<bool>(&v)) return *p ? QStringLiteral("true") : QStringLiteral("false");
    if (auto* p = std::get_if<double>(&v)) return QString::number(*p);
    if (auto* p = std::get_if<unsigned long long>(&v)) return QString::number(*p);
    return QString::number(asSigned(v));
}

QString render(const Spec& spec, const LogArg::Value& value)
{
    const bool isPublic = spec.annotations.contains(QStringLiteral("public"));
    const char c = spec.conversion;
    // Comes first, so "private" wins over "public" and hides numbers too.
    if (spec.annotations.contains(QStringLiteral("private"))) {
        return QStringLiteral("<private>");
    }
    if (c == 's' || c == '@') {
        // Only texts are hidden by default: a number or bool given to "%s" is shown without any
        // annotation.
        if (!isPublic && std::holds_alternative<QString>(value)) {
            return QStringLiteral("<private>");
        }
        return asText(value);
    }
    if (spec.annotations.contains(QStringLiteral("bool"))) {
        return asSigned(value) != 0 ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (spec.annotations.contains(QStringLiteral("BOOL"))) {
        return asSigned(value) != 0 ? QStringLiteral("YES") : QStringLiteral("NO");
    }
    const QByteArray head = "%" + spec.flags;
    // The format's length and the argument's type must agree, or asprintf would misread the value.
    // "%04hx" with 10 becomes "%04llx" and gives "000a".
    switch (c) {
    case 'd':
    case 'i':
        return QString::asprintf((head + "lld").constData(), asSigned(value));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        return QString::asprintf((head + "ll" + c).constData(), asUnsigned(value));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return QString::asprintf((head + c).constData(), asDouble(value));
    case 'c':
        // One UTF-16 unit; flags and width have no effect here.
        return QString(QChar(static_cast<char16_t>(asUnsigned(value))));
    default:
        return asText(value);
    }
}

}  // namespace

void StderrLogSink::write(const LogRecord& record)
{
    // The four texts go in with a single arg call, so a "%1" inside a message stays as it is
    // instead of being replaced by a later one.
    const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                .arg(record.subsystem, record.category,
                                     QString::fromLatin1(levelName(record.level)), record.message)
                                .toUtf8();
    // One call for the whole line: stdio locks the stream for each call, so lines from several
    // threads do not mix.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
}

void installLogSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(sink);
}

std::shared_ptr<LogSink> currentLogSink()
{
    std::lock_guard lock(g_sinkMutex);
    // Covers the first use and also an installed null pointer, so callers can use the result
    // without a test.
    if (!g_sink) {
        g_sink = std::make_shared<StderrLogSink>();
    }
    // The returned copy keeps the sink alive for a write in progress even when another is
    // installed meanwhile.
    return g_sink;
}

QString formatLogMessage(const char* format, std::initializer_list<LogArg> args)
{
    const QByteArray text(format);
    QString out;
    auto next = args.begin();
    int i = 0;
    int literalStart = 0;
    while (i < text.size()) {
        // Going byte by byte is sound in UTF-8, where '%' never occurs inside a longer character.
        // literalStart marks where the text not yet copied begins.
        if (text[i] != '%') {
            ++i;
            continue;
        }
        out += QString::fromUtf8(text.mid(literalStart, i - literalStart));
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out += u'%';
            i += 2;
            literalStart = i;
            continue;
        }
        Spec spec;
        const int end = parseSpec(text, i + 1, spec, next, args.end());
        // Nothing after a malformed conversion can be matched to arguments, so the rest is shown
        // as written, from its '%' on.
        if (end < 0) {
            out += QString::fromUtf8(text.mid(i));
            return out;
        }
        // Too few arguments leave a visible mark and formatting goes on; surplus ones are ignored.
        if (next == args.end()) {
            out += QStringLiteral("<missing>");
        } else {
            out += render(spec, next->value());
            ++next;
        }
        i = end;
        literalStart = i;
    }
    out += QString::fromUtf8(text.mid(literalStart));
    return out;
}

void Logger::write(LogLevel level, const char* format, std::initializer_list<LogArg> args) const
{
    LogRecord record{QString::fromLatin1(kLogSubsystem), category_, level, formatLogMessage(format, args)};
    currentLogSink()->write(record);
}

}  // namespace platform
