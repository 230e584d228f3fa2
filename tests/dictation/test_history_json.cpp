/*
 * Feeds small documents to the strict reader, the document reader and HistoryStore::decode, then
 * compares what HistoryStore::encode writes with literal text and with Qt's own spelling. The
 * handmade documents mostly share one valid identifier and date, so the member under test decides
 * whether a document is taken. Doubles that were read are compared by their bits, and the random
 * tests use fixed seeds, so a failure can be repeated.
 */
#include "dictation/history/HistoryJsonReader.h"
#include "dictation/history/HistoryStore.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

// The history's JSON both ways. A launch reads the history with a strict reader of its own and
// leaves everything else to QJsonDocument; the two must never disagree, and the tolerances of
// the document reader must stay what they are. The writer's text is pinned to the byte.

namespace {

// The same identifier as kUuid below, in the upper-case form without braces that the writer uses.
// kDate matches kNow in the same way.
const QByteArray kId = R"("id": "6F9619FF-8B86-D011-B42D-00C04FC964FF")";
const QByteArray kDate = R"("createdAt": "2025-06-01T12:00:00Z")";

// A history of one entry with the identifier, the date and the given members.
QByteArray entryWith(const QByteArray& members)
{
    return "[{" + kId + ", " + kDate + ", " + members + "}]";
}

// Balanced empty arrays: a depth of 2 gives "[[]]". Inside an entry, the outer array and the
// entry's object add two more levels.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// Any UTF-16, lone surrogates and NULs too.
template <size_t N>
QString utf16(const char16_t (&units)[N])
{
    // The length is passed explicitly so that a NUL inside the literal does not end the string;
    // one unit is taken off for the literal's own terminator.
    return QString(reinterpret_cast<const QChar*>(units), qsizetype(N - 1));
}

// Unlike ==, this tells -0.0 from 0.0.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// What the strict reader gives, when it reads a document at all, is what the document reader gives.
void verifyReadersAgree(const QByteArray& document)
{
    const auto strict = readPlainHistoryJson(document);
    // The strict reader may decline a document, and then there is nothing to compare. The other
    // way round is a failure: what it takes, the document reader must take too.
    if (!strict) {
        return;
    }
    const auto general = readHistoryJsonDocument(document);
    QVERIFY2(general, document.constData());
    QCOMPARE(*strict, *general);
    // Comparing the entries with == would let a difference in the sign of zero through, so the
    // durations are checked again by their bits.
    for (qsizetype i = 0; i < strict->size(); ++i) {
        QVERIFY2(sameBits((*strict)[i].durationSeconds, (*general)[i].durationSeconds), document.constData());
    }
}

// Builds the expected JSON string independently of the writer. A lone surrogate has no UTF-8 form,
// and toUtf8() puts a question mark in its place.
QByteArray escapedUtf8(const QString& text)
{
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        // Where char is signed, bytes of 0x80 and above are negative and would pass for control
        // characters in the test against 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20) {
            out += "\\u00" + QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The values of one member, in the order of the entries, as the writer spelled them.
QList<QByteArray> writtenValues(const QByteArray& bytes, const QByteArray& member)
{
    // Relies on the writer's layout, with each member on its own line behind eight spaces. Line
    // breaks inside a text are escaped, so splitting at them cannot cut a value in two.
    const QByteArray start = "        \"" + member + "\": ";
    QList<QByteArray> values;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.startsWith(start)) {
            const QByteArray value = line.mid(start.size());
            // The comma belongs to the list of members and not to the value. A text ends in a
            // quote, so a comma inside it is never cut off.
            values.append(value.endsWith(',') ? value.chopped(1) : value);
        }
    }
    return values;
}

const QUuid kUuid("{6f9619ff-8b86-d011-b42d-00c04fc964ff}");
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0, 0), Qt::UTC);

}  // namespace

class TestHistoryJson : public QObject {
    Q_OBJECT

private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("strict");  // plain JSON, which the strict reader takes itself
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("words");
        // The default word count of 1 is what the text "x" gives when the document has no
        // wordCount: the count is then taken from the text, while a given wordCount wins.
        const auto accept = [](const char* name, const QByteArray& document, bool strict, const QString& text,
                               double seconds = 0, int words = 1) {
            QTest::newRow(name) << document << true << strict << text << seconds << words;
        };
        // The last three columns are only fillers, since reading() returns before it fetches them
        // for a refused document. The strict reader must refuse such a document as well.
        const auto reject = [](const char* name, const QByteArray& document) {
            QTest::newRow(name) << document << false << false << QString() << 0.0 << 0;
        };
        const auto text = [](const QByteArray& json) { return entryWith(R"("text": )" + json); };
        const auto seconds = [](const QByteArray& json) {
            return entryWith(R"("text": "x", "durationSeconds": )" + json);
        };
        const auto words = [](const QByteArray& json) { return entryWith(R"("text": "x", "wordCount": )" + json); };

        // The form feed, line feed, carriage return and tab together separate two words; the
        // backspace before them does not.
        accept("every escape", text("\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\\u0041\\u00e9\""), true,
               QString::fromUtf8("a\"b\\c/d\b\f\n\r\tAé"), 0, 2);
        accept("raw non-ASCII", text("\"é ✓ 😀\""), true, QString::fromUtf8("é ✓ 😀"), 0, 3);
        accept("escaped surrogate pair", text(R"("\ud83d\ude00")"), true, QString::fromUtf8("😀"));
        accept("escaped NUL", text(R"("a\u0000b")"), true, utf16(u"a\0b"));
        accept("noncharacter", text("\"\xEF\xBF\xBE\""), true, QString(QChar(0xFFFE)));
        accept("byte order mark inside", text("\"x\xEF\xBB\xBFy\""), true, utf16(u"x\uFEFFy"));
        accept("blanks of every kind", "\r\n[\t{" + kId + " ,\n" + kDate + ",\r\n\"text\" :\t\"x\" } ] \n", true,
               "x");
        // "more" appears twice and the strict reader still takes the document. It declines only
        // where a member it uses is repeated, as in the rows on keys given twice.
        accept("unknown members of any kind",
               entryWith(R"("text": "x", "extra": [1, {"a": [null, true, -2.5e-3]}, "\u00e9"], "more": {}, )"
                         R"("more": false)"),
               true, "x");
        // With the two outer levels this is 1002 deep: too deep for the strict reader, but within
        // the 1024 that the document reader takes.
        accept("nesting a thousand deep in an unknown member", entryWith(R"("text": "x", "extra": )" + nested(1000)),
               false, "x");
        accept("duration", seconds("4.2"), true, "x", 4.2);
        // The expected value is positive zero, and the comparison by bits makes sure that the sign
        // is dropped.
        accept("negative zero duration", seconds("-0.0"), true, "x", 0.0);
        accept("negative whole zero", seconds("-0"), true, "x", 0.0);
        accept("duration with an exponent", seconds("1e2"), true, "x", 100);
        // The smallest double above zero. It must be read and not be taken for an underflow.
        accept("subnormal duration", seconds("5e-324"), true, "x", 4.9406564584124654e-324);
        accept("integer beyond 64 bits", seconds("123456789012345678901234567890"), true, "x", 1.2345678901234568e29);
        // This is 2^53 + 1, halfway between two doubles, and the tie goes to the even one,
        // 9007199254740992.
        accept("integer beyond doubles", seconds("9007199254740993"), true, "x", 9007199254740992.0);
        accept("fifteen digits", seconds("1234567890.12345"), true, "x", 1234567890.12345);
        accept("more digits than a double holds", seconds("0.1000000000000000055511151231257827"), true, "x", 0.1);
        accept("sixteen digits", seconds("0.30000000000000004"), true, "x", 0.30000000000000004);
        accept("word count with an exponent", words("1e2"), true, "x", 0, 100);
        accept("whole word count with a fraction", words("2.0"), true, "x", 0, 2);
        accept("smallest word count", words("-2147483648"), true, "x", 0, std::numeric_limits<int>::min());

        // Tolerances of the document reader: kept, whichever reader rules on them.
        accept("escaped lone high surrogate", text(R"("\ud800x")"), false, utf16(u"\xD800x"));
        accept("escaped lone low surrogate", text(R"("\udc00x")"), false, utf16(u"\xDC00x"));
        accept("escaped leading byte order mark", text(R"("\ufeffx")"), false, utf16(u"\uFEFFx"));
        // Only a raw mark at the very start of a string is lost. An escaped one there is kept, and
        // so is a raw one further in.
        accept("raw leading byte order mark is dropped", text("\"\xEF\xBB\xBFx\""), false, "x");
        // The literal is split after \xBF because a hex escape goes on for as long as hex digits
        // follow, and the identifier begins with one.
        accept("identifier after a byte order mark",
               "[{\"id\": \"\xEF\xBB\xBF" "6F9619FF-8B86-D011-B42D-00C04FC964FF\", " + kDate + R"(, "text": "x"}])",
               false, "x");
        accept("unknown escape", text(R"("\q")"), false, "q");
        accept("escape in a key", entryWith(R"("te\xt": "y")"), false, "y");
        // The length of 5 covers both quotes, the two letters and the NUL; without it the array
        // would end at the NUL.
        accept("raw NUL in a text", text(QByteArray("\"a\0b\"", 5)), false, utf16(u"a\0b"));
        accept("raw control character", text("\"a\x01" "b\""), false, utf16(u"a\x01" "b"));
        accept("byte order mark before the document", "\xEF\xBB\xBF" + text(R"("x")"), false, "x");
        accept("a key given twice counts with its last value", text(R"("a", "text": "b")"), false, "b");
        // The first value has the wrong type, yet does no harm, because only the last one counts.
        accept("identifier given twice",
               "[{\"id\": 5, " + kId + ", " + kDate + R"(, "text": "x"}])", false, "x");
        accept("fraction without an integer part", seconds(".5"), false, "x", 0.5);
        accept("integer part without a fraction", seconds("1."), false, "x", 1);

        reject("NUL after the document", text(R"("x")") + QByteArray(1, '\0'));
        reject("garbage after the document", text(R"("x")") + "x");
        reject("overlong UTF-8", text("\"\xC0\x80\""));
        reject("surrogate in UTF-8", text("\"\xED\xA0\x80\""));
        reject("cut UTF-8", text("\"\xE2\x9C\""));
        // The number is not zero but too small for any double. It fails the document and is not
        // read as 0.
        reject("duration that underflows", seconds("1e-400"));
        reject("duration that overflows", seconds("1e400"));
        // Even a member that is otherwise ignored has to hold a number that can be read.
        reject("unreadable number in an unknown member", entryWith(R"("text": "x", "extra": [1e-400])"));
        // One more than the largest int; the smallest int is accepted above.
        reject("word count beyond int", words("2147483648"));
        // 1030 arrays inside the outer array and the object make 1032 levels.
        reject("nesting beyond 1024", entryWith(R"("text": "x", "extra": )" + nested(1030)));
        reject("text as a number", text("5"));
        reject("app name as a boolean", entryWith(R"("text": "x", "appName": true)"));
        reject("duration as an array", seconds("[]"));
        reject("word count as an object", words("{}"));
        // JSON allows only space, tab, line feed and carriage return between tokens.
        reject("form feed as a blank", entryWith("\f\"text\": \"x\""));
        reject("key in another case", R"([{"ID": "6F9619FF-8B86-D011-B42D-00C04FC964FF", )" + kDate + R"(, "text": "x"}])");
        reject("trailing comma", entryWith(R"("text": "x",)"));
        reject("single quotes", entryWith("\'text\': \'x\'"));
        // Taking the brackets off leaves the valid object, and an array follows it. One bad entry
        // refuses the whole history, so the good one is not returned alone.
        reject("an entry that is not an object", "[" + text(R"("x")").mid(1).chopped(1) + ", []]");
    }

    void reading()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, accepted);
        QFETCH(bool, strict);
        verifyReadersAgree(document);
        // Fixes which reader takes the document, so a strict reader that became looser or stricter
        // fails here even if the entries come out right.
        QCOMPARE(readPlainHistoryJson(document).has_value(), strict);
        const auto entries = HistoryStore::decode(document);
        QCOMPARE(entries.has_value(), accepted);
        if (!accepted) {
            return;
        }
        QFETCH(QString, text);
        QFETCH(double, seconds);
        QFETCH(int, words);
        QCOMPARE(entries->size(), 1);
        const HistoryEntry& entry = entries->first();
        QCOMPARE(entry.id, kUuid);
        QCOMPARE(entry.createdAt, kNow);
        QCOMPARE(entry.text, text);
        // Seventeen significant digits tell any two different doubles apart, so the message shows
        // which value was read.
        QVERIFY2(sameBits(entry.durationSeconds, seconds), QByteArray::number(entry.durationSeconds, 'g', 17));
        QCOMPARE(entry.wordCount, words);
    }

    void emptyHistory()
    {
        // An empty list is a valid result and differs from a refusal, which gives no list at all.
        QCOMPARE(readPlainHistoryJson(" [ ]\n"), QList<HistoryEntry>());
        QCOMPARE(HistoryStore::decode("[]"), QList<HistoryEntry>());
    }

    // Numbers of every shape, read by both readers, bit for bit.
    void numbersReadAlike()
    {
        std::mt19937_64 random(7);
        const auto digits = [&random](int count) {
            QByteArray text;
            for (int i = 0; i < count; ++i) {
                text += char('0' + random() % 10);
            }
            return text;
        };
        QByteArray document = "[";
        for (int i = 0; i < 20000; ++i) {
            QByteArray number = random() % 4 == 0 ? "-" : "";
            const QByteArray whole = digits(1 + int(random() % 18));
            // JSON allows no leading zeros, so "042" becomes a plain "0".
            number += whole.startsWith('0') ? "0" : whole;
            if (random() % 3 != 0) {
                number += "." + digits(1 + int(random() % 20));
            }
            if (random() % 4 == 0) {
                // Exponents run from -300 to 299. With up to 18 digits in front, some numbers go
                // beyond what a double can hold, and the check below drops them.
                number += "e" + QByteArray::number(int(random() % 600) - 300);
            }
            bool ok = false;
            number.toDouble(&ok);
            if (!ok) {
                continue;  // an overflow or underflow fails the whole document
            }
            // The size, not the loop counter, decides on the comma, because the first number may
            // have been skipped.
            document += (document.size() > 1 ? ",{" : "{") + kId + "," + kDate + R"(,"text":"","durationSeconds":)" +
                        number + "}";
        }
        document += "]";
        // Without this check a refusal would go unnoticed, since verifyReadersAgree() returns at
        // once when the strict reader declines.
        QVERIFY(readPlainHistoryJson(document));
        verifyReadersAgree(document);
    }

    // The writer's text for entries that try every corner, as it has always been written.
    void writtenText()
    {
        const QString tricky = QStringLiteral("q\" b\\ n\n r\r t\t \x01 \x1f \x7f é ✓ 😀 \u2028 ") + QChar(0xD800) +
                               "x" + QChar(0xDC00) + QChar(0xDBFF);
        // Expected effects: a missing appName is written as null but a missing appBundleID is left
        // out, and an empty name stays an empty string. Half seconds are cut, so 11:59:58.5
        // becomes 11:59:58. The time in a zone one hour ahead is written in UTC, as 06:08:09.
        // Negative zero becomes 0.
        const QList<HistoryEntry> entries{
            {kUuid, tricky, kNow, 3.25, 4, QStringLiteral("Text \"Editor\""), QStringLiteral("org.example.Editor")},
            {kUuid, "", kNow.addMSecs(-1500), 1.0 / 16000, -7, std::nullopt, std::nullopt},
            {kUuid, "a", QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC), 1e15, std::numeric_limits<int>::min(), "",
             "x"},
            {kUuid, "b", QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), -0.0,
             std::numeric_limits<int>::max(), std::nullopt, std::nullopt},
            {kUuid, "c", QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC), 123456789012345678.0, 0, std::nullopt,
             std::nullopt},
            {kUuid, "d", QDateTime(QDate(-5, 3, 1), QTime(1, 2, 3), Qt::UTC), 5e-324, 1, std::nullopt, std::nullopt},
            {kUuid, "e", QDateTime(QDate(2024, 2, 29), QTime(7, 8, 9), QTimeZone(3600)), 1e-300, 2, std::nullopt,
             std::nullopt},
            {kUuid, "f", kNow, 999999999999999.9, 3, std::nullopt, std::nullopt},
        };
        // Members are written in alphabetical order. The identifier falls between durationSeconds
        // and text, so the caller passes what comes before it and adds the rest itself.
        const auto entry = [](const QByteArray& members) {
            return "    {\n" + members + "        \"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n";
        };
        // Spelled out by hand and not built with the helpers above, so a change in spacing, member
        // order or number format shows up as a difference.
        const QByteArray expected =
            "[\n" +
            entry("        \"appBundleID\": \"org.example.Editor\",\n"
                  "        \"appName\": \"Text \\\"Editor\\\"\",\n"
                  "        \"createdAt\": \"2025-06-01T12:00:00Z\",\n"
                  "        \"durationSeconds\": 3.25,\n") +
            "        \"text\": \"q\\\" b\\\\ n\\n r\\r t\\t \\u0001 \\u001f \x7f \xC3\xA9 \xE2\x9C\x93 "
            "\xF0\x9F\x98\x80 \xE2\x80\xA8 ?x??\",\n"
            "        \"wordCount\": 4\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"2025-06-01T11:59:58Z\",\n"
                  "        \"durationSeconds\": 6.25e-05,\n") +
            "        \"text\": \"\",\n        \"wordCount\": -7\n    },\n" +
            entry("        \"appBundleID\": \"x\",\n"
                  "        \"appName\": \"\",\n"
                  "        \"createdAt\": \"0001-01-01T00:00:00Z\",\n"
                  "        \"durationSeconds\": 1e+15,\n") +
            "        \"text\": \"a\",\n        \"wordCount\": -2147483648\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"9999-12-31T23:59:59Z\",\n"
                  "        \"durationSeconds\": 0,\n") +
            "        \"text\": \"b\",\n        \"wordCount\": 2147483647\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"10000-01-01T00:00:00Z\",\n"
                  "        \"durationSeconds\": 123456789012345680,\n") +
            "        \"text\": \"c\",\n        \"wordCount\": 0\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"-0005-03-01T01:02:03Z\",\n"
                  "        \"durationSeconds\": 5e-324,\n") +
            "        \"text\": \"d\",\n        \"wordCount\": 1\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"2024-02-29T06:08:09Z\",\n"
                  "        \"durationSeconds\": 1e-300,\n") +
            "        \"text\": \"e\",\n        \"wordCount\": 2\n    },\n" +
            entry("        \"appName\": null,\n"
                  "        \"createdAt\": \"2025-06-01T12:00:00Z\",\n"
                  "        \"durationSeconds\": 999999999999999.9,\n") +
            "        \"text\": \"f\",\n        \"wordCount\": 3\n    }\n]\n";
        QCOMPARE(HistoryStore::encode(entries), expected);
    }

    // Random numbers and texts are spelled as QByteArray::number and QString::toUtf8 spell them.
    void writtenNumbersAndTextsMatchQt()
    {
        std::mt19937_64 random(11);
        // Mixes characters that need escapes with those at the edges of the UTF-8 lengths, such as
        // U+07FF with two bytes and U+0800 with three. The surrogates are separate units, so
        // chance puts them together as valid pairs or leaves them alone.
        const QList<char16_t> units = {u'a', u' ', u'"', u'\\', u'\n', u'\x01', u'\x1f', u'\x7f', u'é', u'\u07ff',
                                       u'\u0800', u'\u2028', u'\uFFFF', 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
        QList<HistoryEntry> entries;
        for (int i = 0; i < 20000; ++i) {
            double seconds = 0;
            const quint64 bits = random();
            switch (i % 4) {
            case 0:
                // Any bit pattern at all, which covers every magnitude and also gives infinities
                // and NaN.
                std::memcpy(&seconds, &bits, sizeof seconds);
                break;
            case 1:
                seconds = double(bits % 100000000) / 16000;
                // Multiples of 1/16000 below 6250.
                break;
            case 2:
                // The shift leaves 53 bits, which a double holds exactly; the scaling then moves
                // them by powers of two from -150 to 49.
                seconds = std::ldexp(double(bits >> 11), int(random() % 200) - 150);
                break;
            default:
                seconds = double(qint64(bits)) / 1000;
            }
            QString text;
            for (int length = int(random() % 12); length > 0; --length) {
                text += QChar(units[qsizetype(random() % units.size())]);
            }
            // JSON has no spelling for infinity or NaN, so those become 0. The cast to int keeps
            // the low 32 bits, so negative word counts occur as well.
            entries.append({kUuid, text, kNow, std::isfinite(seconds) ? seconds : 0.0, int(random()), std::nullopt,
                            std::nullopt});
        }
        const QByteArray bytes = HistoryStore::encode(entries);
        const QList<QByteArray> seconds = writtenValues(bytes, "durationSeconds");
        const QList<QByteArray> texts = writtenValues(bytes, "text");
        const QList<QByteArray> words = writtenValues(bytes, "wordCount");
        // A value missing from the list would pair every later one with the wrong entry, so the
        // sizes are compared before the values.
        QCOMPARE(seconds.size(), entries.size());
        QCOMPARE(texts.size(), entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            // The shortest form has the fewest digits that still read back as the same double.
            QCOMPARE(seconds[i], QByteArray::number(entries[i].durationSeconds, 'g', QLocale::FloatingPointShortest));
            QCOMPARE(texts[i], escapedUtf8(entries[i].text));
            QCOMPARE(words[i], QByteArray::number(entries[i].wordCount));
        }
    }
};

QTEST_GUILESS_MAIN(TestHistoryJson)
#include "test_history_json.moc"
