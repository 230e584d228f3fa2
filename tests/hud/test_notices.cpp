/*
 * Checks when the notice windows appear, fade, move and hand on clicks, reading the results from
 * their panels and models. The take notice and the browser hint run on a VirtualClock, so their
 * timing moves only through advance() and the cases need no real waiting; the recovered notice
 * takes no clock. A case typically shows a text against an anchor rectangle, advances the clock or
 * clicks a button, then looks at visibility, alpha or geometry. Clocks and windows are local to
 * each case, so no timer or panel carries over to the next.
 */
#include "hud/BrowserHintWindow.h"
#include "hud/NoticePanel.h"
#include "hud/RecoveredNoticeWindow.h"
#include "hud/TakeNoticeWindow.h"
#include "ReadableLabels.h"
#include "VirtualClock.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A pill-sized anchor in the middle of the screen.
QRect middleAnchor()
{
    QRect anchor(0, 0, 520, 140);
    anchor.moveCenter(screenArea().center());
    return anchor;
}

// Accepts null because panel() returns null until something has been shown, so a check on a
// missing panel fails instead of crashing.
bool onScreen(const NoticePanel* panel)
{
    return panel && panel->isVisible();
}

}  // namespace

class TestNotices : public QObject {
    Q_OBJECT

private slots:
    void takeNoticeGivesTheLaterShowItsFullTime()
    {
        // Declared before the window that receives it, so the clock is destroyed after that
        // window.
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        notice.show("Copied", false, middleAnchor());
        QVERIFY(onScreen(notice.panel()));
        clock.advance(0.2);
        QCOMPARE(notice.panel()->alpha(), 1.0);
        // The first notice is now 3.0 s old. The second gets a full period of its own: 3.9 s
        // later, at 6.9 s, it is still opaque, although the first one's time would have run out at
        // about 4 s. It is fading at 7.1 s and gone at 7.4 s.
        clock.advance(2.8);
        notice.show("Nothing heard", true, middleAnchor());
        QCOMPARE(notice.model().message(), QStringLiteral("Nothing heard"));
        clock.advance(3.9);
        QVERIFY(onScreen(notice.panel()));
        QCOMPARE(notice.panel()->alpha(), 1.0);
        clock.advance(0.2);
        QVERIFY(notice.panel()->alpha() < 1.0);
        clock.advance(0.3);
        QVERIFY(!onScreen(notice.panel()));
    }

    void showDuringTheFadeOutKeepsThePanel()
    {
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        notice.show("Copied", false, middleAnchor());
        // At 4.1 s the notice is partly faded, which is the state the next show has to interrupt.
        clock.advance(4.1);
        QVERIFY(notice.panel()->alpha() < 1.0);
        notice.show("Transcription failed.", true, middleAnchor());
        // The new show restarts the fade-in from fully transparent, before the clock has moved at
        // all.
        QCOMPARE(notice.panel()->alpha(), 0.0);
        // One second is longer than the rest of the interrupted fade-out, so a leftover hide from
        // the first show would take the panel away here.
        clock.advance(1.0);
        QVERIFY(onScreen(notice.panel()));
        QCOMPARE(notice.panel()->alpha(), 1.0);
        clock.advance(3.5);
        QVERIFY(!onScreen(notice.panel()));
    }

    void retryFadesOutAndCallsTheOwnerOnce()
    {
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        int retries = 0;
        notice.onRetry = [&] { ++retries; };
        notice.show("Transcription failed.", true, middleAnchor());
        clock.advance(0.5);
        // isHidden() tells whether the button itself was hidden, which is what the retry argument
        // of show() controls.
        QVERIFY(!notice.retryButton()->isHidden());
        QTest::mouseClick(notice.retryButton(), Qt::LeftButton);
        QCOMPARE(retries, 1);
        // Only 0.8 s have passed since the show, far less than the normal display time, so it is
        // the click that made the panel go. The count is read again to prove that the end of the
        // fade does not call onRetry a second time.
        clock.advance(0.3);
        QVERIFY(!onScreen(notice.panel()));
        QCOMPARE(retries, 1);

        // The same window is used again without retry, so the button left over from the failed
        // take must disappear.
        notice.show("Copied", false, middleAnchor());
        QVERIFY(notice.retryButton()->isHidden());
    }

    void hideWithNothingShownDoesNothing()
    {
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        notice.hide();
        QVERIFY(!notice.panel());
        // No pending entries means that hide() scheduled no fade for a panel that was never
        // created.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void underTestsNothingIsShown()
    {
        VirtualClock clock;
        // With true as the second argument show() creates no panel and leaves the model's message
        // empty; the hint below follows the same rule.
        TakeNoticeWindow notice(clock, true);
        notice.show("Copied", true, middleAnchor());
        QVERIFY(!notice.panel());
        QVERIFY(notice.model().message().isEmpty());
        BrowserHintWindow hint(clock, true);
        hint.show("Allow JavaScript from Apple Events", middleAnchor());
        QVERIFY(!hint.panel());
        QVERIFY(hint.model().message().isEmpty());
    }

    // Every text the controller shows stays on one line and whole: the capsule widens for it.
    void everyOutcomeTextFitsOnOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("retry");
        for (const char* text : {"Nothing heard", "Copied", "Copied. Allow Accessibility to paste automatically.",
                                 "Transcription failed.", "No speech detected.", "Transcription took too long.",
                                 "Take cancelled."}) {
            // Each text gives two rows, without and with the retry button, because the button
            // takes room from the label. The suffix keeps the row names distinct.
            QTest::newRow(text) << QString::fromUtf8(text) << false;
            QTest::newRow(qPrintable(QString::fromUtf8(text) + " with Retry")) << QString::fromUtf8(text) << true;
        }
    }

    void everyOutcomeTextFitsOnOneLine()
    {
        QFETCH(QString, message);
        QFETCH(bool, retry);
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        notice.show(message, retry, middleAnchor());
        // Lets posted layout and resize events run, so that the widths read below are the final
        // ones.
        QCoreApplication::processEvents();
        auto* label = notice.panel()->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), message);
        // A label narrower than its size hint would cut the text off.
        QVERIFY2(label->width() >= label->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 px for %2 px of text").arg(label->width()).arg(label->sizeHint().width())));
        // The width constant is a minimum that long texts may exceed, while the height stays
        // fixed, which rules out a second line.
        QVERIFY(notice.panel()->width() >= TakeNoticeWindow::width);
        QCOMPARE(notice.panel()->height(), TakeNoticeWindow::height);
        QVERIFY(screenArea().contains(notice.panel()->geometry()));
        if (retry) {
            // right() is the last column the label covers, so the strict comparison means that the
            // two do not share a single column.
            QVERIFY(notice.retryButton()->geometry().left() > label->geometry().right());
        }
    }

    void noticeOfAVanishedScreenComesToTheNearestOne()
    {
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        const QRect area = screenArea();
        // The anchor lies beyond the right edge and above the top, so the panel is pushed back on
        // both axes and ends in the top right corner. With an area of 1920 by 1080 at the origin,
        // the anchor starts at x 4919, y -2000, and the panel ends at column 1919 with its top at
        // 0.
        notice.show("Copied", false, QRect(area.right() + 3000, area.top() - 2000, 520, 140));
        QVERIFY(area.contains(notice.panel()->geometry()));
        QCOMPARE(notice.panel()->geometry().top(), area.top());
        QCOMPARE(notice.panel()->geometry().right(), area.right());
    }

    void browserHintBelowThePillOrAboveNearTheBottom()
    {
        VirtualClock clock;
        BrowserHintWindow hint(clock, false);
        const QRect middle = middleAnchor();
        hint.show("Safari: allow JavaScript from Apple Events", middle);
        const QRect below = hint.panel()->geometry();
        QCOMPARE(below.size(), QSize(BrowserHintWindow::width, BrowserHintWindow::height));
        // bottom() is the last row inside the rectangle, hence the extra 1 before the 10 pixel
        // gap. An anchor with its top at 400 and a height of 140 has its bottom at 539, so the
        // hint starts at 550.
        QCOMPARE(below.top(), middle.bottom() + 1 + 10);
        QCOMPARE(below.center().x(), middle.center().x());
        QVERIFY(hint.panel()->windowFlags().testFlag(Qt::WindowTransparentForInput));

        const QRect area = screenArea();
        // The anchor's last row is area.bottom() - 21, which leaves 11 rows below it after the
        // gap. That is too few for the hint, so it has to go above.
        const QRect low(middle.left(), area.bottom() - 60, 520, 40);
        hint.show("Chrome: allow JavaScript from Apple Events", low);
        const QRect above = hint.panel()->geometry();
        QCOMPARE(above.bottom() + 1, low.top() - 10);
        QVERIFY(area.contains(above));
    }

    void browserHintStaysEightSecondsAfterTheLatestShow()
    {
        VirtualClock clock;
        BrowserHintWindow hint(clock, false);
        hint.show("first", middleAnchor());
        clock.advance(5);
        hint.show("second", middleAnchor());
        // The second hint is 7.9 s old here, at 12.9 s in all, well past the 8 s of the first.
        // Another 0.5 s takes it beyond its own 8 s and the fade.
        clock.advance(7.9);
        QVERIFY(onScreen(hint.panel()));
        QCOMPARE(hint.model().message(), QStringLiteral("second"));
        clock.advance(0.5);
        QVERIFY(!onScreen(hint.panel()));
    }

    void takeNoticeAndHintAreIndependent()
    {
        VirtualClock clock;
        TakeNoticeWindow notice(clock, false);
        BrowserHintWindow hint(clock, false);
        notice.show("Copied", false, middleAnchor());
        hint.show("Firefox cannot be paused", middleAnchor());
        clock.advance(1);
        QVERIFY(onScreen(notice.panel()) && onScreen(hint.panel()));
        QVERIFY(!notice.panel()->geometry().intersects(hint.panel()->geometry()));
    }

    void recoveredNoticeClosesBeforeHandingOnTheLatestText()
    {
        RecoveredNoticeWindow notice;
        QVERIFY(!notice.hasPanel());
        QStringList delivered;
        // Starts as true so that the later check passes only if the callback ran and found the
        // panel already hidden.
        bool visibleDuringAction = true;
        notice.onInsert = [&](const QString& text) {
            delivered.append(text);
            visibleDuringAction = notice.panel()->isVisible();
        };
        notice.show("first transcript", middleAnchor());
        notice.show("second transcript", middleAnchor());
        QVERIFY(notice.hasPanel() && notice.panel()->isVisible());
        QCOMPARE(notice.panel()->size(), QSize(RecoveredNoticeWindow::width, RecoveredNoticeWindow::height));
        QCOMPARE(notice.panel()->geometry().center(), middleAnchor().center());
        QTest::mouseClick(notice.insertButton(), Qt::LeftButton);
        // The second show replaced the first text, so one click delivers one entry, the latest.
        QCOMPARE(delivered, QStringList{"second transcript"});
        QVERIFY(!visibleDuringAction);

        notice.show("third transcript", middleAnchor());
        // orderOut() closes the panel without calling onInsert, so the count stays at 1 and the
        // third text is not delivered.
        notice.orderOut();
        QVERIFY(!notice.panel()->isVisible());
        QCOMPARE(delivered.size(), 1);
    }

    void aScreenReaderReadsEveryNotice()
    {
        VirtualClock clock;
        TakeNoticeWindow take(clock, false);
        take.show("Nothing heard", true, middleAnchor());
        BrowserHintWindow hint(clock, false);
        hint.show("Firefox cannot be paused", middleAnchor());
        RecoveredNoticeWindow recovered;
        recovered.show("a recovered transcript", middleAnchor());
        // The three windows are kept alive together, since the loop works on panels that belong to
        // them.
        for (NoticePanel* panel : {take.panel(), hint.panel(), recovered.panel()}) {
            QVERIFY(onScreen(panel));
            const QStringList faults = unreadableLabels(*panel);
            // The faults found are joined into the failure message, one per line, so a single run
            // names all those of the panel.
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        }
    }
};

// Supplies main() with the application object that the widgets and primaryScreen() need.
QTEST_MAIN(TestNotices)
#include "test_notices.moc"
