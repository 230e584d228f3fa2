/*
 * Checks when a build may look for updates and how the choice of automatic checks is stored.
 * Tables cover the feed address, the public key and the reading of the stored choice; the other
 * tests mostly build a controller from memory defaults and a BuildInfo, then start it or ask it
 * for checks. A recording factory shares an UpdaterRecord with the test, which counts the updaters
 * made and the checks they ran and lists the flags they were given. The log capture is set up
 * before the controller, so that no line is missed.
 */
#include "dictation/updates/UpdateController.h"

#include "CapturingLogSink.h"
#include "RecordingUpdater.h"

#include <QSignalSpy>
#include <QtTest>

// Needed for BuildInfo to travel in a QVariant, as the test table's column does. The macro belongs
// outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(BuildInfo)

namespace {

const QString kFeed = QStringLiteral("https://updates.example.com/sorbelin/appcast.xml");
const QString kKey = QStringLiteral("pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=");
// Fragments of the logged messages, matched by containment. The feed line also covers an address
// that is absent or not https, not just the placeholder.
const QString kFeedLine = QStringLiteral("the update feed address is a placeholder");
const QString kKeyLine = QStringLiteral("the update public key is a placeholder");
const QString kSkipLine = QStringLiteral("Update check skipped");

// An invalid variant leaves its entry out. Any other value is stored as it is, whatever its type,
// so a test can also pass something that is not a text.
BuildInfo buildWith(const QVariant& feed, const QVariant& key)
{
    QVariantHash entries;
    if (feed.isValid()) {
        entries.insert(BuildInfo::kUpdateFeedURLKey, feed);
    }
    if (key.isValid()) {
        entries.insert(BuildInfo::kUpdatePublicKeyKey, key);
    }
    return BuildInfo(entries);
}

// Info lines of the "updates" category that contain a text.
int countLines(const CapturingLogSink& sink, const QString& fragment)
{
    int count = 0;
    for (const platform::LogRecord& record : sink.records()) {
        // All four properties must match, so a count of 0 means no such info line, not that
        // nothing was logged at another level or in another category.
        if (record.message.contains(fragment) && record.category == QStringLiteral("updates") &&
            record.level == platform::LogLevel::Info && record.subsystem == QStringLiteral("com.orvendale.kib")) {
            ++count;
        }
    }
    return count;
}

}  // namespace

class TestUpdateController : public QObject {
    Q_OBJECT

private slots:
    void feedAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("configured");
        QTest::newRow("real https feed") << kFeed << true;
        // Surrounding white space is cut off, and the scheme is compared without regard to case.
        QTest::newRow("capital scheme, blanks and newlines around") << " \n HTTPS://updates.example.com/feed\t\n" << true;
        // Only the exact placeholder host is refused, so a match by suffix would be wrong here.
        QTest::newRow("a host below the placeholder is real") << "https://a.updates.sorbelin.invalid/feed" << true;
        QTest::newRow("plain http is refused") << "http://updates.example.com/feed" << false;
        QTest::newRow("other scheme") << "ftp://updates.example.com/feed" << false;
        QTest::newRow("file has no host") << "file:///srv/appcast.xml" << false;
        QTest::newRow("no scheme") << "updates.example.com/feed" << false;
        QTest::newRow("empty host") << "https:///feed" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("does not parse") << "https://exa mple.com/feed" << false;
        QTest::newRow("placeholder host") << "https://updates.sorbelin.invalid/appcast.xml" << false;
        QTest::newRow("placeholder host in capitals") << "https://UPDATES.Sorbelin.INVALID/appcast.xml" << false;
        // A trailing dot names the same host in DNS, so it must not get the placeholder through.
        QTest::newRow("placeholder host with trailing dot") << "https://updates.sorbelin.invalid./appcast.xml" << false;
    }

    void feedAddress()
    {
        QFETCH(QString, text);
        QFETCH(bool, configured);
        QCOMPARE(UpdateController::isConfiguredFeedURL(text), configured);
    }

    void publicKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("configured");
        QTest::newRow("real key") << kKey << true;
        QTest::newRow("blanks around a real key") << "\n " + kKey + " \n" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks only") << " \t\n" << false;
        QTest::newRow("placeholder") << "REPLACE_WITH_PUBLIC_KEY" << false;
        // The marker is REPLACE_WITH, and finding it anywhere in the text is enough to refuse the
        // key.
        QTest::newRow("marker inside") << "abcREPLACE_WITHdef" << false;
        // The predicate looks for blank text and for the marker in its exact case; it does not
        // judge the form of a key.
        QTest::newRow("marker is case-sensitive") << "replace_with_public_key" << true;
    }

    void publicKey()
    {
        QFETCH(QString, text);
        QFETCH(bool, configured);
        QCOMPARE(UpdateController::isConfiguredPublicKey(text), configured);
    }

    void readAutomaticChecks_data()
    {
        QTest::addColumn<QVariant>("own");
        QTest::addColumn<QVariant>("updaters");
        QTest::addColumn<bool>("enabled");
        // The order of reading is the controller's own key, then the updater's, then on. A key
        // that is present wins even when it says off.
        QTest::newRow("neither key") << QVariant() << QVariant() << true;
        QTest::newRow("own key off") << QVariant(false) << QVariant() << false;
        QTest::newRow("own key wins") << QVariant(true) << QVariant(false) << true;
        QTest::newRow("own key off over updater's on") << QVariant(false) << QVariant(true) << false;
        QTest::newRow("updater's key alone") << QVariant() << QVariant(false) << false;
        // A text is converted, so "NO" counts as off. It is not passed over in favour of the
        // updater's key, which says on here.
        QTest::newRow("own key as text") << QVariant(QStringLiteral("NO")) << QVariant(true) << false;
    }

    void readAutomaticChecks()
    {
        QFETCH(QVariant, own);
        QFETCH(QVariant, updaters);
        QFETCH(bool, enabled);
        platform::MemoryUserDefaults defaults;
        if (own.isValid()) {
            defaults.setObject(UpdateController::kAutomaticChecksKey, own);
        }
        if (updaters.isValid()) {
            defaults.setObject(UpdateController::kUpdaterAutomaticChecksKey, updaters);
        }
        QCOMPARE(UpdateController::readAutomaticChecks(defaults), enabled);
        // The constructor has to read the choice itself, since start() has not been called.
        QCOMPARE(UpdateController(defaults).automaticChecks(), enabled);
    }

    void unconfiguredBuildAnnouncesOnceAndSkipsEveryCheck_data()
    {
        QTest::addColumn<BuildInfo>("build");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("notLine");
        // Both settings are missing, yet only the feed is named: one reason is given, and the feed
        // comes first.
        QTest::newRow("no entries") << BuildInfo() << kFeedLine << kKeyLine;
        QTest::newRow("placeholder feed, real key")
            << buildWith("https://updates.sorbelin.invalid/appcast.xml", kKey) << kFeedLine << kKeyLine;
        QTest::newRow("real feed, placeholder key") << buildWith(kFeed, "REPLACE_WITH_KEY") << kKeyLine << kFeedLine;
        // A number does not count as an address, so this build is treated like one without a feed.
        QTest::newRow("entries that are not texts") << buildWith(42, QByteArray("key")) << kFeedLine << kKeyLine;
        QTest::newRow("http feed") << buildWith("http://updates.example.com/feed", kKey) << kFeedLine << kKeyLine;
    }

    void unconfiguredBuildAnnouncesOnceAndSkipsEveryCheck()
    {
        QFETCH(BuildInfo, build);
        QFETCH(QString, line);
        QFETCH(QString, notLine);
        ScopedLogCapture log;
        platform::MemoryUserDefaults defaults;
        auto record = std::make_shared<UpdaterRecord>();
        UpdateController updates(defaults, build, RecordingUpdater::factory(record));

        updates.start();
        QCOMPARE(countLines(log.sink(), line), 1);
        // Starting gives the reason but skips nothing, because no check has been asked for yet.
        QCOMPARE(countLines(log.sink(), kSkipLine), 0);
        updates.checkForUpdates();
        updates.checkForUpdates();
        // The reason stays at one line however often a check is asked for, while each of the two
        // checks logs its own skip.
        QCOMPARE(countLines(log.sink(), line), 1);
        QCOMPARE(countLines(log.sink(), notLine), 0);
        QCOMPARE(countLines(log.sink(), kSkipLine), 2);
        QVERIFY(!updates.hasUpdater());
        // The factory must not even be called for a build without usable settings.
        QCOMPARE(record->made, 0);
    }

    void eachControllerAnnouncesForItself()
    {
        ScopedLogCapture log;
        platform::MemoryUserDefaults defaults;
        UpdateController first(defaults, BuildInfo());
        UpdateController second(defaults, BuildInfo());
        first.start();
        second.start();
        first.start();
        // Three starts of two controllers give two lines: the announcement is remembered per
        // controller, not for the whole process.
        QCOMPARE(countLines(log.sink(), kFeedLine), 2);
    }

    void configuredBuildWithoutAFrameworkHasNoUpdater()
    {
        ScopedLogCapture log;
        platform::MemoryUserDefaults defaults;
        UpdateController updates(defaults, buildWith(kFeed, kKey));
        // Asked without start(), so the reason has to be announced by the check itself, next to
        // the line about the skip.
        updates.checkForUpdates();
        QVERIFY(!updates.hasUpdater());
        QCOMPARE(countLines(log.sink(), QStringLiteral("no update framework")), 1);
        QCOMPARE(countLines(log.sink(), kSkipLine), 1);
    }

    void configuredBuildMakesOneUpdater()
    {
        ScopedLogCapture log;
        platform::MemoryUserDefaults defaults;
        // Off differs from the default, so the flag recorded below must come from the stored
        // choice.
        defaults.setBool(UpdateController::kAutomaticChecksKey, false);
        auto record = std::make_shared<UpdaterRecord>();
        UpdateController updates(defaults, buildWith(kFeed, kKey), RecordingUpdater::factory(record));
        // Constructing the controller makes no updater; that waits for start().
        QCOMPARE(record->made, 0);

        updates.start();
        QCOMPARE(record->made, 1);
        QCOMPARE(record->automaticCheckFlags, QList<bool>{false});

        // A later start re-reads the choice but leaves the running updater's flag alone.
        defaults.setBool(UpdateController::kAutomaticChecksKey, true);
        updates.start();
        QCOMPARE(record->made, 1);
        QCOMPARE(record->automaticCheckFlags, QList<bool>{false});
        QVERIFY(updates.automaticChecks());
        // The updater's key follows the re-read choice, although the running updater was not told.
        QCOMPARE(defaults.object(UpdateController::kUpdaterAutomaticChecksKey), QVariant(true));

        updates.checkForUpdates();
        updates.checkForUpdates();
        QCOMPARE(record->checks, 2);
        QCOMPARE(record->made, 1);
        // With a usable build, nothing at all is logged on the way, in any category.
        QVERIFY(log->records().isEmpty());
    }

    void startRewritesOnlyTheUpdatersKey_data()
    {
        QTest::addColumn<QVariant>("updaters");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("updater's key off") << QVariant(false) << false;
        QTest::newRow("neither key") << QVariant() << true;
    }

    void startRewritesOnlyTheUpdatersKey()
    {
        QFETCH(QVariant, updaters);
        QFETCH(bool, enabled);
        ScopedLogCapture log;
        platform::MemoryUserDefaults defaults;
        if (updaters.isValid()) {
            defaults.setObject(UpdateController::kUpdaterAutomaticChecksKey, updaters);
        }
        UpdateController updates(defaults, BuildInfo());
        QCOMPARE(updates.automaticChecks(), enabled);
        // The constructor may read the keys but not write them. In the row where the test stored
        // the updater's key itself, its presence proves nothing, so that row is let through.
        QVERIFY(!defaults.contains(UpdateController::kUpdaterAutomaticChecksKey) || updaters.isValid());
        updates.start();
        QCOMPARE(updates.automaticChecks(), enabled);
        QCOMPARE(defaults.object(UpdateController::kUpdaterAutomaticChecksKey), QVariant(enabled));
        // The controller's own key is left unset as long as nobody has chosen. Writing it here
        // would turn a default into a choice that outranks the updater's key from then on.
        QVERIFY(!defaults.contains(UpdateController::kAutomaticChecksKey));
    }

    void switchingOffWritesBothKeysAndTellsTheUpdater()
    {
        platform::MemoryUserDefaults defaults;
        auto record = std::make_shared<UpdaterRecord>();
        UpdateController updates(defaults, buildWith(kFeed, kKey), RecordingUpdater::factory(record));
        updates.start();
        // Attached after the start, so that only the switch below is counted.
        QSignalSpy changes(&updates, &UpdateController::automaticChecksChanged);

        // Set by name through the property system, which also checks that the property exists and
        // leads to the setter.
        updates.setProperty("automaticChecks", false);
        QCOMPARE(defaults.object(UpdateController::kAutomaticChecksKey), QVariant(false));
        QCOMPARE(defaults.object(UpdateController::kUpdaterAutomaticChecksKey), QVariant(false));
        QVERIFY(!updates.automaticChecks());
        // The first flag comes from the start, where neither key is stored, the second from the
        // switch. The extra parentheses keep the macro from splitting its arguments at the comma
        // in the braces.
        QCOMPARE(record->automaticCheckFlags, (QList<bool>{true, false}));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.at(0).at(0), QVariant(false));
    }

    void switchingWithoutAnUpdaterStillStoresTheChoice()
    {
        platform::MemoryUserDefaults defaults;
        UpdateController updates(defaults, BuildInfo());
        updates.setAutomaticChecks(false);
        QCOMPARE(defaults.object(UpdateController::kAutomaticChecksKey), QVariant(false));
        QCOMPARE(defaults.object(UpdateController::kUpdaterAutomaticChecksKey), QVariant(false));
        // A second controller on the same defaults plays the part of the next launch.
        UpdateController later(defaults, BuildInfo());
        QVERIFY(!later.automaticChecks());
    }

    void thisBuildHasNoUpdateSettings()
    {
        // Without update settings given to the build, update checks must stay off.
        const BuildInfo build = BuildInfo::current();
        // One unusable setting is enough, since an updater is made only when both are configured.
        QVERIFY(!UpdateController::isConfiguredFeedURL(build.string(BuildInfo::kUpdateFeedURLKey)) ||
                !UpdateController::isConfiguredPublicKey(build.string(BuildInfo::kUpdatePublicKeyKey)));
    }
};

// No window or picture is involved, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUpdateController)
#include "test_update_controller.moc"
