/*
 * Checks how start and end offsets of a caret or selection become a location and length in UTF-16
 * units. The reported count decides how they are read: if it matches the text's length in units
 * they stay as they are, otherwise each character outside the basic plane before an offset adds
 * one.
 */
#include "platform/linux/AtspiAccessibility.h"

#include <QtTest>

using platform::Accessibility;
using platform::linux_::AtspiAccessibility;

// AT-SPI reports text offsets in characters; the insertion rules count UTF-16 units.
class TestAtspiOffsets : public QObject {
    Q_OBJECT

private slots:
    void utf16Range_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("count");  // the character count the application reports
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("location");
        QTest::addColumn<qint64>("length");
        QTest::newRow("basic plane only") << "hello" << 5ll << 5ll << 5ll << 5ll << 0ll;
        QTest::newRow("caret after an emoji and a period") << "Ok 😀." << 5ll << 5ll << 5ll << 6ll << 0ll;
        QTest::newRow("caret between an emoji and a letter") << "😀a" << 2ll << 1ll << 1ll << 2ll << 0ll;
        // Character 1 is the emoji, which fills units 1 and 2, so the length doubles to 2.
        QTest::newRow("selection over an emoji") << "a😀b" << 3ll << 1ll << 2ll << 1ll << 2ll;
        QTest::newRow("two emoji before the caret") << "😀😀 x" << 4ll << 4ll << 4ll << 6ll << 0ll;
        QTest::newRow("caret at the start") << "😀" << 1ll << 0ll << 0ll << 0ll << 0ll;
        // The text ends at unit 2 and the caret lies two characters further, so the excess is
        // kept: 2 + 2.
        QTest::newRow("caret past the text") << "😀" << 1ll << 3ll << 3ll << 4ll << 0ll;
        // Read as characters, offset 6 would become 7; the count of 6 shows that units are meant.
        QTest::newRow("the application counts units") << "Ok 😀." << 6ll << 6ll << 6ll << 6ll << 0ll;
        QTest::newRow("units, selection over an emoji") << "a😀b" << 4ll << 1ll << 3ll << 1ll << 2ll;
        QTest::newRow("combining marks are characters") << "e\u0301!" << 3ll << 2ll << 2ll << 2ll << 0ll;
    }

    void utf16Range()
    {
        QFETCH(QString, text);
        QFETCH(qint64, count);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, location);
        QFETCH(qint64, length);
        QCOMPARE(AtspiAccessibility::utf16Range(text, count, start, end), (Accessibility::Range{location, length}));
    }
};

QTEST_GUILESS_MAIN(TestAtspiOffsets)
#include "test_atspi_offsets.moc"
