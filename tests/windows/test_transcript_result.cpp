/*
 * Drives the transcript result window through a fresh WindowsHarness in each test and checks the
 * window, the pasteboard writes and the foreground bookkeeping. Showing a transcript through
 * w.foreground fills the window that the TranscriptResultWindow reference then exposes. The
 * closing test runs once per data row, and its final checks depend on whether the row leaves a
 * second transcript open.
 */
#include "WindowsHarness.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// Matches the whole button text, case included, and gives null when none fits; callers dereference
// the result at once, so the title must exist.
QPushButton* button(QWidget& window, const QString& title)
{
    for (QPushButton* candidate : window.findChildren<QPushButton*>()) {
        if (candidate->text() == title) {
            return candidate;
        }
    }
    return nullptr;
}

}  // namespace

class TestTranscriptResult : public QObject {
    Q_OBJECT

private slots:
    void showsTheTextAndCopiesIt()
    {
        WindowsHarness w;
        TranscriptResultWindow& result = w.foreground.transcriptResult();
        // Seeding one entry lets the later list comparison show that opening the window wrote
        // nothing: a write on show would make three entries, not two.
        w.h.pasteboard.writeText(QStringLiteral("something else"));
        // The asterisks and line break must come back unchanged from toPlainText(), which they
        // would not if the text were rendered as Markdown.
        const QString text = QStringLiteral("Line one, *not Markdown*.\nLine two.");
        w.foreground.showTranscriptResult(text);
        QWidget* window = result.window();
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Transcript"));
        QCOMPARE(window->size(), QSize(520, 320));
        QCOMPARE(window->minimumSize(), QSize(360, 220));
        QCOMPARE(window->findChild<QPlainTextEdit*>()->toPlainText(), text);
        QCOMPARE(w.count(), 1);

        button(*window, QStringLiteral("Copy"))->click();
        QCOMPARE(w.h.pasteboard.writes, (QStringList{"something else", text}));
        QVERIFY(window->isVisible());
    }

    void closesByDoneReturnOrItsButtonAndOnlyOneIsOpen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Done") << "Done";
        QTest::newRow("Return") << "Return";
        QTest::newRow("the close button") << "close";
        QTest::newRow("the next transcript") << "next";
    }
    void closesByDoneReturnOrItsButtonAndOnlyOneIsOpen()
    {
        QFETCH(QString, how);
        WindowsHarness w;
        TranscriptResultWindow& result = w.foreground.transcriptResult();
        w.foreground.showTranscriptResult(QStringLiteral("first"));
        // QPointer turns null when the widget is destroyed, so it can be tested after closing
        // where a raw pointer would dangle.
        QPointer<QWidget> first = result.window();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        if (how == "Done") {
            button(*first, QStringLiteral("Done"))->click();
        } else if (how == "Return") {
            first->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(first));
            // With no focused child, focusWidget() is null and the key goes to the window itself.
            QTest::keyClick(first->focusWidget() ? first->focusWidget() : first.data(), Qt::Key_Return);
        } else if (how == "close") {
            QVERIFY(first->close());
        } else {
            w.foreground.showTranscriptResult(QStringLiteral("second"));
        }
        QTRY_VERIFY(!first);  // released once the close has been delivered
        if (how == "next") {
            QCOMPARE(result.view()->text(), QStringLiteral("second"));
            QCOMPARE(w.count(), 1);
            // The policy follows the count: regular with one window open, accessory at zero.
            QCOMPARE(w.foreground.activationPolicy(), DesktopForegroundWindows::ActivationPolicy::regular);
        } else {
            QVERIFY(!result.window());
            QCOMPARE(w.count(), 0);
            QCOMPARE(w.foreground.activationPolicy(), DesktopForegroundWindows::ActivationPolicy::accessory);
        }
    }
};

QTEST_MAIN(TestTranscriptResult)
#include "test_transcript_result.moc"
