#include "platform/UserDefaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <thread>

class TestDefaults : public QObject {
    Q_OBJECT

private slots:
    void everyTypeRoundTripsThroughTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config/sorbelin/settings.json");
        {
            platform::JsonFileUserDefaults defaults(path);
            defaults.setBool("kib.b", true);
            defaults.setInteger("kib.i", -42);
            defaults.setDouble("kib.d", 0.35);
            defaults.setString("kib.s", QStringLiteral("base.en …"));
            defaults.setData("kib.data", QByteArray("{\"keyCode\":49,\"modifiers\":2048}"));
            defaults.setString("kib.gone", "x");
            defaults.remove("kib.gone");
        }
        platform::JsonFileUserDefaults reread(path);
        QCOMPARE(reread.object("kib.b").typeId(), int(QMetaType::Bool));
        QCOMPARE(reread.boolValue("kib.b"), true);
        QCOMPARE(reread.object("kib.i").typeId(), int(QMetaType::LongLong));
        QCOMPARE(reread.integerValue("kib.i"), -42);
        QCOMPARE(reread.doubleValue("kib.d"), 0.35);
        QCOMPARE(reread.stringValue("kib.s"), std::optional<QString>(QStringLiteral("base.en …")));
        QCOMPARE(reread.dataValue("kib.data"), std::optional<QByteArray>("{\"keyCode\":49,\"modifiers\":2048}"));
        QVERIFY(!reread.contains("kib.gone"));
    }

    void unreadableFileStartsEmpty()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{ not json");
        file.close();
        platform::JsonFileUserDefaults defaults(path);
        QVERIFY(!defaults.contains("kib.model"));
        defaults.setString("kib.model", "small.en");
        QCOMPARE(platform::JsonFileUserDefaults(path).stringValue("kib.model").value(), QStringLiteral("small.en"));
        // The user's file is set aside, as the other documents are, before the first write.
        const QStringList setAside = QDir(dir.path()).entryList({"settings.corrupt-*.json"});
        QCOMPARE(setAside.size(), 1);
        QFile aside(dir.filePath(setAside.first()));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ not json"));
    }

    // Values the store cannot hold (null, arrays, objects) are written back as they were.
    void valuesOfOtherTypesSurviveAWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"kib.list": [1, "two"], "kib.none": null, "kib.object": {"a": 1}, "kib.replaced": [1],
                      "kib.removed": {"b": 2}, "kib.model": "base.en"})");
        file.close();
        {
            platform::JsonFileUserDefaults defaults(path);
            QVERIFY(!defaults.contains("kib.list"));
            defaults.setString("kib.model", "small.en");
            defaults.setInteger("kib.replaced", 3);
            defaults.remove("kib.removed");
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
        QCOMPARE(written.value("kib.list"), QJsonValue(QJsonArray{1, "two"}));
        QVERIFY(written.contains("kib.none") && written.value("kib.none").isNull());
        QCOMPARE(written.value("kib.object"), QJsonValue(QJsonObject{{"a", 1}}));
        QCOMPARE(written.value("kib.replaced"), QJsonValue(3));
        QVERIFY(!written.contains("kib.removed"));
        QCOMPARE(written.value("kib.model"), QJsonValue("small.en"));
        QVERIFY(QDir(dir.path()).entryList({"settings.corrupt-*"}).isEmpty());
    }

    void tolerantReads_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("asBool");
        QTest::addColumn<qint64>("asInteger");
        QTest::addColumn<QVariant>("asString");  // invalid when absent

        QTest::newRow("absent") << QVariant() << false << qint64(0) << QVariant();
        QTest::newRow("true") << QVariant(true) << true << qint64(1) << QVariant("1");
        QTest::newRow("integer") << QVariant(qint64(55)) << true << qint64(55) << QVariant("55");
        QTest::newRow("zero") << QVariant(qint64(0)) << false << qint64(0) << QVariant("0");
        QTest::newRow("double truncates") << QVariant(5.7) << true << qint64(5) << QVariant("5.7");
        QTest::newRow("numeric string") << QVariant("55") << true << qint64(55) << QVariant("55");
        QTest::newRow("string with blanks and sign") << QVariant("  -12abc") << true << qint64(-12)
                                                     << QVariant("  -12abc");
        QTest::newRow("word string") << QVariant("fast") << false << qint64(0) << QVariant("fast");
        QTest::newRow("YES") << QVariant("YES") << true << qint64(0) << QVariant("YES");
        QTest::newRow("true string") << QVariant("true") << true << qint64(0) << QVariant("true");
        QTest::newRow("double with an exponent") << QVariant(1e20) << true << std::numeric_limits<qint64>::max()
                                                 << QVariant("1e+20");
        QTest::newRow("whole double") << QVariant(100.0) << true << qint64(100) << QVariant("100");
        QTest::newRow("fraction string") << QVariant("5.7") << true << qint64(5) << QVariant("5.7");
        QTest::newRow("exponent string reads its integer only") << QVariant("1e3") << true << qint64(1)
                                                                << QVariant("1e3");
        QTest::newRow("too many digits") << QVariant("-99999999999999999999") << true
                                         << std::numeric_limits<qint64>::min() << QVariant("-99999999999999999999");
        QTest::newRow("zeros then digit") << QVariant("007") << true << qint64(7) << QVariant("007");
        QTest::newRow("data is no string") << QVariant(QByteArray("55")) << false << qint64(0) << QVariant();
    }

    void tolerantReads()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, asBool);
        QFETCH(qint64, asInteger);
        QFETCH(QVariant, asString);
        platform::MemoryUserDefaults defaults;
        if (stored.isValid()) {
            defaults.setObject("k", stored);
        }
        QCOMPARE(defaults.boolValue("k"), asBool);
        QCOMPARE(defaults.integerValue("k"), asInteger);
        const auto text = defaults.stringValue("k");
        QCOMPARE(text.has_value(), asString.isValid());
        if (text) {
            QCOMPARE(*text, asString.toString());
        }
    }

    void unsupportedTypesAreNotStored()
    {
        platform::MemoryUserDefaults defaults;
        defaults.setObject("k", QVariant(QStringList{"a"}));
        QVERIFY(!defaults.contains("k"));
        defaults.setObject("small", QVariant(int(3)));
        QCOMPARE(defaults.object("small").typeId(), int(QMetaType::LongLong));
    }

    void concurrentWritersLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.json");
        platform::JsonFileUserDefaults defaults(path);
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < 25; ++i) {
                    defaults.setInteger(QStringLiteral("kib.t%1.%2").arg(t).arg(i), i);
                }
            });
        }
        for (auto& w : writers) {
            w.join();
        }
        platform::JsonFileUserDefaults reread(path);
        for (int t = 0; t < 4; ++t) {
            for (int i = 0; i < 25; ++i) {
                QCOMPARE(reread.integerValue(QStringLiteral("kib.t%1.%2").arg(t).arg(i)), qint64(i));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestDefaults)
#include "test_defaults.moc"
