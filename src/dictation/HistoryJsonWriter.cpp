#include "dictation/HistoryJsonWriter.h"

#include "dictation/ApplicationSupport.h"

#include <QLocale>

#include <cmath>

namespace {

void appendJsonString(QByteArray& out, QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    qsizetype runStart = 0;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) {
            out += text.mid(runStart, end - runStart).toUtf8();
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\') {
            continue;
        }
        flushRun(i);
        runStart = i + 1;
        switch (c) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    flushRun(text.size());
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
