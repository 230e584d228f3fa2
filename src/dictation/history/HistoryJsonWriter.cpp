#include "dictation/history/HistoryJsonWriter.h"

#include "core/ApplicationSupport.h"

#include <QLocale>

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {

// Built in a std::string: its appends of a few bytes cost a copy, where QByteArray's go through
// its general insertion, and an entry is some twenty of them.
using Text = std::string;

char* putUtf8(char* out, char32_t c)
{
    if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
    } else {
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (c & 0x3F));
    return out;
}

char* putEscaped(char* out, char16_t c)
{
    static const char hex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case u'"':
    case u'\\':
        *out++ = char(c);
        return out;
    case u'\n':
        *out++ = 'n';
        return out;
    case u'\r':
        *out++ = 'r';
        return out;
    case u'\t':
        *out++ = 't';
        return out;
    default:
        for (const char digit : {'u', '0', '0', hex[c >> 4], hex[c & 0xf]}) {
            *out++ = digit;
        }
        return out;
    }
}

constexpr std::array<bool, 0x80> kWrittenAsIs = [] {
    std::array<bool, 0x80> asIs{};
    for (size_t c = 0x20; c < asIs.size(); ++c) {
        asIs[c] = c != '"' && c != '\\';
    }
    return asIs;
}();

// UTF-8 straight from the UTF-16, escaped on the way; a surrogate without its partner becomes
// "?", as QString::toUtf8 writes it. Written through a pointer into room made for the longest
// outcome (six bytes of escape for a unit), then cut to what was written.
void appendJsonString(Text& out, QStringView text)
{
    const size_t start = out.size();
    out.resize(start + size_t(text.size()) * 6 + 2);
    char* put = out.data() + start;
    *put++ = '"';
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    while (at < end) {
        // Runs of ASCII that needs no escape are most of every text.
        while (at < end && *at < 0x80 && kWrittenAsIs[*at]) {
            *put++ = char(*at++);
        }
        if (at == end) {
            break;
        }
        const char16_t c = *at++;
        if (c < 0x80) {
            put = putEscaped(put, c);
        } else if (!QChar::isSurrogate(c)) {
            put = putUtf8(put, c);
        } else if (QChar::isHighSurrogate(c) && at < end && QChar::isLowSurrogate(*at)) {
            put = putUtf8(put, QChar::surrogateToUcs4(c, *at++));
        } else {
            *put++ = '?';
        }
    }
    *put++ = '"';
    out.resize(size_t(put - out.data()));
}

// The start of each member's line, spelled out whole.
constexpr std::string_view kAppBundleID = "        \"appBundleID\": ";
constexpr std::string_view kAppName = "        \"appName\": ";
constexpr std::string_view kCreatedAt = "        \"createdAt\": ";
constexpr std::string_view kDurationSeconds = "        \"durationSeconds\": ";
constexpr std::string_view kId = "        \"id\": ";
constexpr std::string_view kText = "        \"text\": ";
constexpr std::string_view kWordCount = "        \"wordCount\": ";

void appendStringMember(Text& out, std::string_view member, QStringView value)
{
    out += member;
    appendJsonString(out, value);
    out += ",\n";
}

// For the texts this file formats itself (identifier, date): ASCII, nothing to escape.
void appendAsciiMember(Text& out, std::string_view member, std::string_view value)
{
    out += member;
    out += '"';
    out += value;
    out += "\",\n";
}

void appendAsciiMember(Text& out, std::string_view member, const QString& value)
{
    appendAsciiMember(out, member, std::string_view(value.toLatin1().constData(), size_t(value.size())));
}

// The shortest text that reads back as the same number, in the form QByteArray::number gives
// with 'g' and QLocale::FloatingPointShortest. std::to_chars spells it alike (the shorter of
// the plain and the exponent form, the plain one on a tie) below 1e15, where every whole
// number is spelled with all its digits, and it costs a fraction; zero is "0" either sign.
void appendNumber(Text& out, double number)
{
    if (number == 0) {
        out += '0';
        return;
    }
    if (std::fabs(number) >= 1e15) {
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest).toStdString();
        return;
    }
    char text[32];
    out.append(text, size_t(std::to_chars(text, text + sizeof text, number).ptr - text));
}

void appendNumber(Text& out, int number)
{
    char text[16];
    out.append(text, size_t(std::to_chars(text, text + sizeof text, number).ptr - text));
}

void appendEntry(Text& out, const HistoryEntry& entry)
{
    out += "    {\n";
    if (entry.appBundleID) {
        appendStringMember(out, kAppBundleID, *entry.appBundleID);
    }
    if (entry.appName) {
        appendStringMember(out, kAppName, *entry.appName);
    } else {
        out += kAppName;
        out += "null,\n";
    }
    if (char date[20]; iso8601Chars(entry.createdAt, date)) {
        appendAsciiMember(out, kCreatedAt, std::string_view(date, sizeof date));
    } else {
        appendAsciiMember(out, kCreatedAt, iso8601Text(entry.createdAt));
    }
    out += kDurationSeconds;
    // JSON has no form for NaN or infinity; one such duration must not make every later
    // save of the history fail.
    appendNumber(out, std::isfinite(entry.durationSeconds) ? entry.durationSeconds : 0.0);
    out += ",\n";
    char id[36];
    uuidChars(entry.id, id);
    appendAsciiMember(out, kId, std::string_view(id, sizeof id));
    appendStringMember(out, kText, entry.text);
    out += kWordCount;
    appendNumber(out, entry.wordCount);
    out += "\n    }";
}

}  // namespace

QByteArray writeHistoryJson(const QList<HistoryEntry>& entries)
{
    Text out;
    size_t estimate = 8;
    for (const HistoryEntry& entry : entries) {
        estimate += 260 + size_t(entry.text.size()) * 3;
    }
    out.reserve(estimate);
    out += "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        appendEntry(out, entries[i]);
    }
    out += "\n]\n";
    return QByteArray(out.data(), qsizetype(out.size()));
}
