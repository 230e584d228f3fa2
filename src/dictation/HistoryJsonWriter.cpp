#include "dictation/HistoryJsonWriter.h"

#include "dictation/ApplicationSupport.h"

#include <QLocale>

#include <cmath>
#include <string>

namespace {

// Built in a std::string: its appends of a few bytes cost a copy, where QByteArray's go through
// its general insertion, and an entry is some twenty of them.
using Text = std::string;

// Escaping works on the UTF-8 bytes: every byte that needs it is ASCII, and no byte of a
// longer UTF-8 sequence is.
void appendJsonString(Text& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    const char* bytes = utf8.constData();
    const qsizetype n = utf8.size();
    out += '"';
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(bytes + runStart, size_t(i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out.append(escape, 6);
        }
        }
    }
    out.append(bytes + runStart, size_t(n - runStart));
    out += '"';
}

void appendMember(Text& out, const char* key)
{
    out += "        \"";
    out += key;
    out += "\": ";
}

void appendStringMember(Text& out, const char* key, QStringView value)
{
    appendMember(out, key);
    appendJsonString(out, value);
    out += ",\n";
}

// For the texts this file formats itself (identifier, date): ASCII, nothing to escape.
void appendAsciiMember(Text& out, const char* key, QStringView value)
{
    appendMember(out, key);
    out += '"';
    for (const QChar c : value) {
        out += char(c.unicode());
    }
    out += "\",\n";
}

void appendNumber(Text& out, const QByteArray& number)
{
    out.append(number.constData(), size_t(number.size()));
}

void appendEntry(Text& out, const HistoryEntry& entry)
{
    out += "    {\n";
    if (entry.appBundleID) {
        appendStringMember(out, "appBundleID", *entry.appBundleID);
    }
    if (entry.appName) {
        appendStringMember(out, "appName", *entry.appName);
    } else {
        appendMember(out, "appName");
        out += "null,\n";
    }
    appendAsciiMember(out, "createdAt", iso8601Text(entry.createdAt));
    appendMember(out, "durationSeconds");
    // JSON has no form for NaN or infinity; one such duration must not make every later
    // save of the history fail.
    const double seconds = std::isfinite(entry.durationSeconds) ? entry.durationSeconds : 0.0;
    appendNumber(out, QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest));
    out += ",\n";
    appendAsciiMember(out, "id", uuidText(entry.id));
    appendStringMember(out, "text", entry.text);
    appendMember(out, "wordCount");
    appendNumber(out, QByteArray::number(entry.wordCount));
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
