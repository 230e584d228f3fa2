// SORBELIN_DESKTOP_TEST: shows the notices on the headless test desktop, photographs them and
// clicks their buttons with the real pointer while another program keeps the keyboard focus.
#include "hud/BrowserHintWindow.h"
#include "hud/NoticePanel.h"
#include "hud/RecoveredNoticeWindow.h"
#include "hud/TakeNoticeWindow.h"
#include "input/TextInserter.h"
#include "LineEditWindow.h"
#include "platform/linux/DesktopInput.h"
#include "platform/QtClock.h"
#include "SorbelinProcess.h"
#include "TestDesktop.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <QCoro/QCoroTask>

namespace {

QRect middleAnchor()
{
    QRect anchor(0, 0, 520, 140);
    anchor.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    return anchor;
}

// The desktop as it is on screen now (the X server's root window), not as the widgets would
// draw themselves.
QImage screenshot(const QString& name)
{
    const QString folder = qEnvironmentVariable("SORBELIN_BUILD_DIR") + QStringLiteral("/notice-shots");
    QDir().mkpath(folder);
    const QString path = folder + "/" + name + ".png";
    SorbelinProcess::tool(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path);
}

// Columns of the panel's picture that hold text (near-white pixels), looked for in the middle
// band of rows, where the backdrop reaches almost to both ends.
QPair<int, int> textColumns(const QImage& shot, const QRect& panel)
{
    int first = -1;
    int last = -1;
    for (int x = panel.left() + 2; x <= panel.right() - 2; ++x) {
        for (int y = panel.top() + panel.height() / 3; y <= panel.bottom() - panel.height() / 3; ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() > 200 && c.blue() > 200) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// Presses and releases the real pointer's button at the centre of the widget.
void clickWithThePointer(const QWidget* widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    SorbelinProcess::tool(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace

class TestNoticesDesktop : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<platform::QtClock> clock_;
    std::unique_ptr<platform::linux_::DesktopInput> desktop_;
    std::unique_ptr<TextInserter> inserter_;

private slots:
    void initTestCase()
    {
        SORBELIN_REQUIRE_DESKTOP();
        clock_ = std::make_unique<platform::QtClock>();
        desktop_ = std::make_unique<platform::linux_::DesktopInput>(*clock_);
        inserter_ = std::make_unique<TextInserter>(TextInserter::Services{
            *clock_, desktop_->workspace, desktop_->pasteboard, desktop_->keyEvents, desktop_->accessibility,
            desktop_->settings, &desktop_->accessibilityThread});
    }

    void eachNoticeShowsItsTextWhole_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("take notice") << 0 << "Copied. Allow Accessibility to paste automatically.";
        QTest::newRow("take notice with Retry") << 1 << "Transcription failed.";
        QTest::newRow("browser hint") << 2 << "Safari: turn on Allow JavaScript from Apple Events in the Develop menu "
                                              "so that its videos can be paused while you dictate.";
        QTest::newRow("recovered dictation") << 3 << "a transcript";
    }

    void eachNoticeShowsItsTextWhole()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        TakeNoticeWindow take(*clock_, false);
        BrowserHintWindow hint(*clock_, false);
        RecoveredNoticeWindow recovered;
        // A white window behind the notice, so that its dark backdrop and cut corners show.
        QWidget behind;
        behind.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        behind.setAttribute(Qt::WA_ShowWithoutActivating);
        behind.setStyleSheet(QStringLiteral("background: white;"));
        behind.setGeometry(middleAnchor().adjusted(-100, -60, 100, 60));
        behind.show();
        QVERIFY(QTest::qWaitForWindowExposed(&behind));
        NoticePanel* panel = nullptr;
        if (kind < 2) {
            take.show(text, kind == 1, middleAnchor());
            panel = take.panel();
        } else if (kind == 2) {
            hint.show(text, middleAnchor());
            panel = hint.panel();
        } else {
            recovered.show(text, middleAnchor());
            panel = recovered.panel();
        }
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QTest::qWait(400);  // past the fade-in
        const QImage shot = screenshot(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(!shot.isNull());
        const QRect frame = panel->geometry();
        const auto [first, last] = textColumns(shot, frame);
        QVERIFY2(first >= 0, "no text on the panel");
        // Whole: the text keeps clear of both ends of the panel.
        QVERIFY2(first >= frame.left() + 10 && last <= frame.right() - 10,
                 qPrintable(QStringLiteral("text from %1 to %2 in %3..%4").arg(first).arg(last).arg(frame.left()).arg(frame.right())));
        // The backdrop is dark, and the rounded corners let the window behind show.
        QVERIFY(shot.pixelColor(frame.left() + 6, frame.top() + 2).lightness() > 200 ||
                shot.pixelColor(frame.left() + frame.width() / 2, frame.top() + 2).lightness() < 80);
        QVERIFY(shot.pixelColor(frame.left() + frame.width() / 2, frame.top() + 2).lightness() < 80);
        QVERIFY(shot.pixelColor(frame.topLeft()).lightness() > 200);
    }

    // The hint has no buttons: a click on it reaches the window underneath.
    void clicksPassThroughTheHint()
    {
        QPushButton below(QStringLiteral("underneath"));
        below.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        below.setAttribute(Qt::WA_ShowWithoutActivating);
        below.setFocusPolicy(Qt::NoFocus);
        int clicks = 0;
        QObject::connect(&below, &QPushButton::clicked, [&] { ++clicks; });
        BrowserHintWindow hint(*clock_, false);
        hint.show("Firefox: media cannot be paused", middleAnchor());
        QVERIFY(QTest::qWaitForWindowExposed(hint.panel()));
        below.setGeometry(hint.panel()->geometry().adjusted(-20, -20, 20, 20));
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));
        hint.panel()->raise();
        QTest::qWait(300);
        clickWithThePointer(hint.panel());
        QTRY_COMPARE(clicks, 1);
    }

    // Both buttons answer a click while the line edit of another program keeps the keyboard;
    // Insert puts the recovered text into it.
    void buttonsWorkWhileAnotherProgramHasTheFocus()
    {
        LineEditWindow window("Before ");
        QVERIFY(window.waitReady());
        QTest::qWait(300);

        TakeNoticeWindow take(*clock_, false);
        int retries = 0;
        take.onRetry = [&] { ++retries; };
        take.show("Transcription failed.", true, middleAnchor());
        QVERIFY(QTest::qWaitForWindowExposed(take.panel()));
        QTest::qWait(300);
        clickWithThePointer(take.retryButton());
        QTRY_COMPARE(retries, 1);
        QTRY_VERIFY(!take.panel()->isVisible());

        RecoveredNoticeWindow recovered;
        std::optional<QCoro::Task<InsertionOutcome>> insertion;
        recovered.onInsert = [&](const QString& text) {
            inserter_->rememberTarget();
            insertion.emplace(inserter_->insertIntoTarget(text));
        };
        recovered.show("recovered words", middleAnchor());
        QVERIFY(QTest::qWaitForWindowExposed(recovered.panel()));
        QTest::qWait(300);
        clickWithThePointer(recovered.insertButton());
        QTRY_VERIFY(insertion.has_value());
        QVERIFY(!recovered.panel()->isVisible());
        QCOMPARE(QCoro::waitFor(*insertion), InsertionOutcome::pasted);
        QTRY_COMPARE(window.text(), QStringLiteral("Before recovered words"));
    }
};

QTEST_MAIN(TestNoticesDesktop)
#include "test_notices_desktop.moc"
