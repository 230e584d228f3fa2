/*
 * Sends the speech library's error messages to the application's log with the texts in them
 * blanked out. Once routePocketSphinxLog() has installed the callback, each message at error level
 * or above is formatted by messageWithoutTexts(), which walks the printf format itself and takes
 * the arguments one by one. Numbers are printed as the format asks, while strings become "…"
 * unless they look like the library's own level names or source files.
 */
#include "platform/linux/PocketSphinxLibraryLog.h"

#include "platform/Log.h"

#include <QRegularExpression>
#include <QString>

#include <sphinxbase/err.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform::linux_ {

namespace {

const Logger& log()
{
    static const Logger logger("models");
    return logger;
}

// What the library writes before its message: "ERROR: \"dict.c\", line 195: …".
bool isLibraryHeader(const char* text)
{
    if (text == nullptr) {
        return false;
    }
    for (const char* level : {"DEBUG", "INFO", "INFOCONT", "WARN", "WARNING", "ERROR", "FATAL", "SYSTEM_ERROR",
                              "FATAL_SYSTEM_ERROR"}) {
        if (std::strcmp(text, level) == 0) {
            return true;
        }
    }
    // The whole text has to be a bare file name: "dict.c" passes, while "models/dict.c" fails on
    // the slash and is blanked like other texts.
    static const QRegularExpression sourceFile(QStringLiteral("^[A-Za-z0-9_]{1,40}\\.c$"));
    return sourceFile.match(QString::fromLatin1(text)).hasMatch();
}

// Prints one number with a rebuilt specification. The value's type has to match the length and
// conversion in it, which the switch in messageWithoutTexts() sees to.
template <typename Value>
void appendFormatted(std::string& out, const std::string& spec, Value value)
{
    char piece[128];
    const int length = std::snprintf(piece, sizeof piece, spec.c_str(), value);
    if (length > 0) {
        // snprintf returns the length it wanted, not what it wrote. For a width of 200 it returns
        // 200 while the buffer holds 127 characters and the final zero, so the smaller number is
        // taken.
        out.append(piece, std::size_t(std::min<int>(length, int(sizeof piece) - 1)));
    }
}

// The library's messages, at its error and fatal levels: a fatal one is the last thing it says
// before it ends the process. Its other levels run to hundreds of lines a load.
void libraryMessage(void* /*userData*/, err_lvl_t level, const char* format, ...)
{
    if (level < ERR_ERROR || format == nullptr) {
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    // The call uses up the argument list, so nothing but va_end may follow on it.
    const std::string text = messageWithoutTexts(format, arguments);
    va_end(arguments);
    log().error("speech recognizer: %{public}s", QString::fromUtf8(text.c_str()).trimmed());
}

}  // namespace

void routePocketSphinxLog()
{
    // The callback is installed once per process, however many callers or threads come here.
    static std::once_flag once;
    std::call_once(once, [] { err_set_callback(libraryMessage, nullptr); });
}

// Arguments have no types of their own, so each has to be taken in order and with the type its
// conversion names; one wrong or missed step would misread those after it. For example, "%s: %*d"
// with "hello", 4 and 7 gives "…:    7".
std::string messageWithoutTexts(const char* format, va_list arguments)
{
    std::string out;
    for (const char* at = format; *at != '\0';) {
        if (*at != '%') {
            out += *at++;
            continue;
        }
        const char* start = at++;
        if (*at == '%') {
            out += '%';
            ++at;
            continue;
        }
        // Flags, width and precision are kept for the number; a "*" takes an int argument.
        std::string spec = "%";
        // strchr() also finds the final zero of its list, so without the first test the loop would
        // run past the end of the format.
        while (*at != '\0' && std::strchr("-+ #0'", *at) != nullptr) {
            spec += *at++;
        }
        const auto widthOrPrecision = [&] {
            if (*at == '*') {
                // The star is replaced by its value, so the rebuilt specification needs just one
                // argument: "%*d" with 4 becomes "%4d". A negative width turns into the minus
                // flag, as printf defines it.
                spec += std::to_string(va_arg(arguments, int));
                ++at;
            }
            while (*at >= '0' && *at <= '9') {
                spec += *at++;
            }
        };
        widthOrPrecision();
        if (*at == '.') {
            spec += *at++;
            widthOrPrecision();
        }
        std::string length;
        while (*at != '\0' && std::strchr("hlLqjzt", *at) != nullptr) {
            length += *at++;
        }
        const char conversion = *at;
        if (conversion == '\0') {
            out.append(start, at);  // a format cut short: nothing more to take
            break;
        }
        ++at;
        const std::string intSpec = spec + length + conversion;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (length == "ll" || length == "q") {
                appendFormatted(out, intSpec, va_arg(arguments, long long));
            } else if (length == "l") {
                appendFormatted(out, intSpec, va_arg(arguments, long));
            } else if (length == "j") {
                appendFormatted(out, intSpec, va_arg(arguments, std::intmax_t));
            } else if (length == "z" || length == "t") {
                // Both lengths are read as size_t, and the specification keeps its own letter for
                // printing.
                appendFormatted(out, intSpec, va_arg(arguments, std::size_t));
            } else {
                appendFormatted(out, intSpec, va_arg(arguments, int));  // hh and h come promoted
            }
            break;
        case 'c':
            (void)va_arg(arguments, int);
            // A single character may be part of a text, so it is taken from the list but not
            // shown.
            out += "…";
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (length == "L") {
                appendFormatted(out, spec + 'L' + conversion, va_arg(arguments, long double));
            } else {
                // The length is left out here, because "%lf" and "%f" both take a double.
                appendFormatted(out, spec + conversion, va_arg(arguments, double));
            }
            break;
        case 's': {
            const char* text = va_arg(arguments, const char*);
            // A null pointer is no header either, so it ends up as "…" and is not read.
            out += isLibraryHeader(text) ? std::string(text) : std::string("…");
            break;
        }
        case 'p':
        case 'n':
            (void)va_arg(arguments, void*);  // never written through
            break;
        default:
            out.append(start, at);  // unknown: its argument, if any, is left untaken
            break;
        }
    }
    return out;
}

}  // namespace platform::linux_
