/*
 * Checks what TextInserter::readInsertionContext reports about the place where text would go: the
 * text before the caret, a key for the window, and whether to skip pasting. Each test builds a
 * fake accessibility tree for one process, reads the context and compares the fields. The fake
 * also records the ranges it was asked for and the processes switched to manual accessibility, so
 * the tests can check the queries as well as the answers.
 */
#include "FakeAccessibility.h"
#include "input/TextInserter.h"

#include <QtTest>

using Attribute = platform::Accessibility::Attribute;
using Range = platform::Accessibility::Range;

namespace {

// The fake tree and the application must use the same process id, or the reader would look at a
// process that has no fields set up.
constexpr qint64 pid = 77;
// A QString column can't hold nullopt, so this text marks a missing value. It has to differ from
// the empty string, which is a real answer when the caret is at the start.
const QString unset = QStringLiteral("<unset>");

platform::RunningApplication application(const QString& windowClass = QStringLiteral("kwrite"))
{
    platform::RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = windowClass;
    return app;
}

std::optional<QString> opt(const QString& text)
{
    return text == unset ? std::nullopt : std::optional(text);
}

}  // namespace

class TestInsertionContext : public QObject {
    Q_OBJECT

private slots:
    void aroundTheCaret_data()
    {
        QTest::addColumn<QString>("value");      // unset: the field hides its value
        QTest::addColumn<int>("caret");          // -1: no selected range
        QTest::addColumn<QString>("rangeAnswer");  // what the range query answers
        QTest::addColumn<QString>("character");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("rangeAsked");  // "start,length" or ""
        // This makes 36 + 64 = 100 units. With the caret at 100 only the last 64 are returned, so
        // no b may appear in the result.
        const QString hundred = QString(36, 'b') + QString(64, 'a');
        QTest::newRow("caret at the end") << "Hello world." << 12 << unset << "." << true << "Hello world." << "";
        QTest::newRow("caret in the middle") << "Hello world." << 5 << unset << "o" << true << "Hello" << "";
        // At position 0 there is no character before the caret, but the text before it is known
        // and empty, and the caret counts as readable.
        QTest::newRow("caret at the start") << "Hello" << 0 << unset << unset << true << "" << "";
        // Positions count UTF-16 units: three for "hi " and two for the emoji give 5. The unit
        // before the caret is half of a pair, so the character is reported as x, while the text
        // keeps the emoji whole.
        QTest::newRow("emoji before the caret") << "hi 😀" << 5 << unset << "x" << true << "hi 😀" << "";
        QTest::newRow("caret after the first half of a pair") << "😀" << 1 << unset << "x" << true
                                                              << QString(QChar(0xD83D)) << "";
        QTest::newRow("64 units before the caret") << hundred << 100 << unset << "a" << true << QString(64, 'a')
                                                   << "";
        QTest::newRow("hidden value, asked by range") << unset << 5 << "Hello" << unset << false << "Hello" << "0,5";
        // When the value is hidden, the text is requested by range. For a caret at 100 the last 64
        // units start at 100 - 64 = 36. With a caret at 5 the start stays at 0 and the length is
        // 5.
        QTest::newRow("hidden value, long, asked by range") << unset << 100 << "tail" << unset << false << "tail"
                                                            << "36,64";
        QTest::newRow("hidden value, range unanswered") << unset << 5 << unset << unset << false << unset << "0,5";
        // The caret lies past the three units of the value, so the value isn't used and the range
        // 0,10 is asked for. Text found this way sets neither the character nor the readable flag.
        QTest::newRow("caret beyond the value") << "abc" << 10 << "abcdefghij" << unset << false << "abcdefghij"
                                                << "0,10";
        // Without a caret position there is no range to ask for, so the query list must stay
        // empty.
        QTest::newRow("no selected range") << "abc" << -1 << unset << unset << false << unset << "";
    }

    void aroundTheCaret()
    {
        QFETCH(QString, value);
        QFETCH(int, caret);
        QFETCH(QString, rangeAnswer);
        QFETCH(QString, character);
        QFETCH(bool, readable);
        QFETCH(QString, before);
        QFETCH(QString, rangeAsked);
        FakeAccessibility ax;
        auto field = ax.focusField(pid, "AXTextArea", opt(value), caret >= 0 ? std::optional<qint64>(caret) : std::nullopt);
        field->rangeAnswer = opt(rangeAnswer);
        const auto context = TextInserter::readInsertionContext(ax, application());
        QCOMPARE(context.focus, QStringLiteral("element"));
        QCOMPARE(context.characterBeforeCaret, opt(character));
        QCOMPARE(context.caretReadable, readable);
        QCOMPARE(context.textBeforeCaret, opt(before));
        QStringList asked;
        for (const Range& r : ax.rangeRequests()) {
            asked << QStringLiteral("%1,%2").arg(r.location).arg(r.length);
        }
        // An empty list means the value itself was enough and no range query was made.
        QCOMPARE(asked.join(";"), rangeAsked);
        // An unreadable caret alone is no reason to skip pasting.
        QVERIFY(!context.skipPaste);
    }

    void windowKey_data()
    {
        QTest::addColumn<QString>("elementWindowId");
        QTest::addColumn<QString>("elementWindowTitle");
        QTest::addColumn<QString>("appWindowTitle");
        QTest::addColumn<QString>("key");
        // The order is the identifier of the field's window, then its title, then the title of the
        // application's focused window. An empty text counts as missing; otherwise windows without
        // an identifier would all share one empty key.
        QTest::newRow("identifier first") << "main-window" << "Notes" << "Other" << "main-window";
        QTest::newRow("title when no identifier") << "" << "Notes" << "Other" << "Notes";
        QTest::newRow("empty texts skipped, application's window") << "" << "" << "Other" << "Other";
        QTest::newRow("none at all") << "" << "" << "" << unset;
    }

    void windowKey()
    {
        QFETCH(QString, elementWindowId);
        QFETCH(QString, elementWindowTitle);
        QFETCH(QString, appWindowTitle);
        QFETCH(QString, key);
        FakeAccessibility ax;
        auto field = ax.focusField(pid, "AXTextField", QStringLiteral("x"), 1);
        field->window->strings[Attribute::identifier] = elementWindowId;
        field->window->strings[Attribute::title] = elementWindowTitle;
        // The application's window is a separate node from the field's window, so the key shows
        // which of the two was read.
        auto appWindow = FakeAccessibility::node();
        appWindow->strings[Attribute::title] = appWindowTitle;
        ax.app(pid).focusedWindow = appWindow;
        QCOMPARE(TextInserter::readInsertionContext(ax, application()).windowKey, opt(key));
    }

    void windowKeyWithoutFocus()
    {
        FakeAccessibility ax;
        auto appWindow = FakeAccessibility::node();
        appWindow->strings[Attribute::title] = QStringLiteral("Inbox");
        // No field has focus, so the application's window is the only source for the key, and the
        // role must stay unset.
        ax.app(pid).focusedWindow = appWindow;
        const auto context = TextInserter::readInsertionContext(ax, application());
        QCOMPARE(context.focus, QStringLiteral("none"));
        QCOMPARE(context.windowKey, std::optional<QString>("Inbox"));
        QCOMPARE(context.role, std::nullopt);
        QVERIFY(!context.caretReadable);
        QCOMPARE(context.windowCount, std::optional<int>(1));
    }

    // A window count of zero skips pasting even though a field reports focus. An unknown count is
    // not zero and must leave pasting on.
    void emptyWindowListSkipsWhateverHasFocus()
    {
        FakeAccessibility ax;
        ax.focusField(pid, "AXTextField", QStringLiteral("x"), 1);
        ax.app(pid).windowCount = 0;
        QVERIFY(TextInserter::readInsertionContext(ax, application()).skipPaste);
        ax.app(pid).windowCount = std::nullopt;
        QVERIFY(!TextInserter::readInsertionContext(ax, application()).skipPaste);
    }

    void electronApplicationIsSwitchedOnAtEveryRead()
    {
        FakeAccessibility ax;
        TextInserter::readInsertionContext(ax, application("discord"));
        TextInserter::readInsertionContext(ax, application("kwrite"));
        // Both reads use the same process id, so a single entry shows that the discord read
        // switched accessibility on and the kwrite read did not.
        QCOMPARE(ax.manualAccessibilityPids(), QList<qint64>{pid});
    }
};

QTEST_GUILESS_MAIN(TestInsertionContext)
#include "test_insertion_context.moc"
