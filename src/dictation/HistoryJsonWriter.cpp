#include "dictation/HistoryJsonWriter.h"

#include "dictation/ApplicationSupport.h"

#include <QLocale>

#include <cmath>

namespace {

// Escaping works on the UTF-8 bytes: every byte that needs it is ASCII, and no byte of a
// longer UTF-8 sequence is.
void appendJsonString(QByteArray& out, QStringView text)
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
        out.append(bytes + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
        case '"':
            out.append("\\\"", 2);
            break;
        case '\\':
            out.append("\\\\", 2);
            break;
        case '\n':
            out.append("\\n", 2);
            break;
        case '\r':
            out.append("\\r", 2);
            break;
        case '\t':
            out.append("\\t", 2);
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            out.append(escape, 6);
        }
        }
    }
    out.append(bytes + runStart, n - runStart);
    out += '"';
}

void appendMember(QByteArray& out, const char* key)
{
    out += "        \"";
    out += key;
    out += "\": ";
}

void appendStringMember(QByteArray& out, const char* key, QStringView value)
{
    appendMember(out, key);
    appendJsonString(out, value);
    out += ",\n";
}

void appendEntry(QByteArray& out, const HistoryEntry& entry)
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
    appendStringMember(out, "createdAt", iso8601Text(entry.createdAt));
    appendMember(out, "durationSeconds");
    // JSON has no form for NaN or infinity; one such duration must not make every later
    // save of the history fail.
    const double seconds = std::isfinite(entry.durationSeconds) ? entry.durationSeconds : 0.0;
    out += QByteArray::number(seconds, 'g', QLocale::FloatingPointShortest);
    out += ",\n";
    appendStringMember(out, "id", uuidText(entry.id));
    appendStringMember(out, "text", entry.text);
    appendMember(out, "wordCount");
    out += QByteArray::number(entry.wordCount);
    out += "\n    }";
}

}  // namespace

QByteArray writeHistoryJson(const QList<HistoryEntry>& entries)
{
    QByteArray out;
    qsizetype estimate = 8;
    for (const HistoryEntry& entry : entries) {
        estimate += 260 + entry.text.size() * 2;
    }
    out.reserve(estimate);
    out += "[";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        appendEntry(out, entries[i]);
    }
    out += "\n]\n";
    return out;
}
