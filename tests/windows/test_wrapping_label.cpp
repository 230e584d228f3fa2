#include "windows/WrappingLabel.h"

#include <QApplication>
#include <QtTest>

#include <functional>

namespace {

const QString kText = QStringLiteral(
    "Pauses Music and Spotify when they are playing, and a playing video or sound in a browser. Resumes only what "
    "this take paused.");

using Change = std::function<void(QLabel&)>;

// Every measure a layout takes of a label, at widths that wrap the text into many lines, a
// few, and one.
QList<int> measuresOf(const QLabel& label)
{
    QList<int> all{label.sizeHint().width(), label.sizeHint().height(), label.minimumSizeHint().width(),
                   label.minimumSizeHint().height()};
    for (const int width : {40, 120, 300, 2000}) {
        all.append(label.heightForWidth(width));
    }
    return all;
}

}  // namespace

class TestWrappingLabel : public QObject {
    Q_OBJECT
private slots:
    // The kept measures are QLabel's own: after a change to a label already measured, and for
    // a label made differently with the same text, which is measured again rather than given
    // the measures of another. A change of maximum width or interaction flags QLabel itself
    // does not notice once it has measured (tracked false): those are made before measuring.
    void measuresAreQLabels_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("unchanged") << Change([](QLabel&) {}) << true;
        QTest::newRow("longer text") << Change([](QLabel& label) { label.setText(kText + QLatin1Char(' ') + kText); })
                                     << true;
        QTest::newRow("empty text") << Change([](QLabel& label) { label.setText(QString()); }) << true;
        QTest::newRow("larger font") << Change([](QLabel& label) {
            QFont font = label.font();
            font.setPointSizeF(font.pointSizeF() * 1.8);
            label.setFont(font);
        }) << true;
        QTest::newRow("bold font") << Change([](QLabel& label) {
            QFont font = label.font();
            font.setBold(true);
            label.setFont(font);
        }) << true;
        QTest::newRow("margin") << Change([](QLabel& label) { label.setMargin(9); }) << true;
        QTest::newRow("indent") << Change([](QLabel& label) { label.setIndent(30); }) << true;
        QTest::newRow("contents margins") << Change([](QLabel& label) { label.setContentsMargins(5, 7, 11, 3); })
                                          << true;
        QTest::newRow("frame") << Change([](QLabel& label) { label.setFrameStyle(QFrame::Box | QFrame::Plain); })
                               << true;
        QTest::newRow("rich text") << Change([](QLabel& label) {
            label.setTextFormat(Qt::RichText);
            label.setText(QStringLiteral("<b>Pauses</b> Music<br>and Spotify when they are playing"));
        }) << true;
        QTest::newRow("no wrap") << Change([](QLabel& label) { label.setWordWrap(false); }) << true;
        QTest::newRow("maximum width") << Change([](QLabel& label) { label.setMaximumWidth(90); }) << false;
        QTest::newRow("selectable") << Change(
            [](QLabel& label) { label.setTextInteractionFlags(Qt::TextSelectableByMouse); }) << false;
    }
    void measuresAreQLabels()
    {
        QFETCH(Change, change);
        QFETCH(bool, tracked);
        WrappingLabel changed(kText);
        QLabel plain(kText);
        plain.setWordWrap(true);
        QCOMPARE(measuresOf(changed), measuresOf(plain));
        if (tracked) {
            change(changed);
            change(plain);
            QCOMPARE(measuresOf(changed), measuresOf(plain));
        }

        WrappingLabel sibling(kText);
        QLabel fresh(kText);
        fresh.setWordWrap(true);
        change(sibling);
        change(fresh);
        QCOMPARE(measuresOf(sibling), measuresOf(fresh));
    }
};

QTEST_MAIN(TestWrappingLabel)
#include "test_wrapping_label.moc"
