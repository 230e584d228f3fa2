/*
 * Checks what happens when a setting is assigned on a running controller: what is stored, what is
 * signalled, and what reaches the listening pill. Each test starts a controller and waits for its
 * first model load. Those that look for writes then clear the journal, so that entries from the
 * start can't be mistaken for effects of the assignment. The last test covers a notice posted from
 * another thread, which arrives through the clock's queue.
 */
#include "DictationHarness.h"

class TestControllerSettings : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a property with its new value, then the settings key with the form in which
    // that value is stored.
    void eachAssignmentWritesItsKey_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("pause media") << "pauseMediaWhileDictating" << QVariant(false) << "kib.pauseMedia"
                                     << QVariant(false);
        QTest::newRow("auto-stop") << "autoStopOnSilence" << QVariant(false) << "kib.autoStopOnSilence"
                                   << QVariant(false);
        QTest::newRow("history") << "historyEnabled" << QVariant(false) << "kib.saveHistory" << QVariant(false);
        // History is already on by default, so this row shows that assigning the current value
        // still writes the key, unlike the window style.
        QTest::newRow("history again") << "historyEnabled" << QVariant(true) << "kib.saveHistory" << QVariant(true);
        // A cue is stored as its source and its name joined by a colon, here system:Glass and in
        // the next row kib:chime.
        QTest::newRow("start cue") << "cueStart" << QVariant::fromValue(CueChoice::system("Glass")) << "kib.cueStart"
                                   << QVariant("system:Glass");
        QTest::newRow("finish cue") << "cueFinish" << QVariant::fromValue(CueChoice::kib(KibCue::chime))
                                    << "kib.cueFinish" << QVariant("kib:chime");
        QTest::newRow("style") << "recordingWindowStyle" << QVariant::fromValue(RecordingWindowStyle::mini)
                               << "kib.recordingWindowStyle" << QVariant("mini");
        QTest::newRow("retention") << "historyRetention" << QVariant::fromValue(HistoryRetention(HistoryRetention::day))
                                   << "kib.historyRetention" << QVariant("day");
        QTest::newRow("typing speed") << "typingWordsPerMinute" << QVariant(55) << "kib.typingWPM"
                                      << QVariant(qint64(55));
    }

    void eachAssignmentWritesItsKey()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        DictationHarness h;
        QVERIFY(h.start());
        h.journal->clear();
        // setProperty returns false for a name that is not a declared property, so a misspelt
        // field fails here and doesn't pass as a dynamic property.
        QVERIFY(h.controller->setProperty(field.toLatin1().constData(), value));
        QCOMPARE(h.controller->property(field.toLatin1().constData()), value);
        // Both sides are compared in the normalized form of the settings, so the row may state the
        // stored value in any type that normalizes to the same one.
        QCOMPARE(h.defaults.object(key), platform::UserDefaults::normalized(stored));
        QVERIFY(h.journal->contains(QStringLiteral("write ") + key));
    }

    // Classic is the style in force when nothing is stored, so this assignment changes nothing.
    void sameStyleAgainWritesNothing()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.journal->clear();
        h.controller->setRecordingWindowStyle(RecordingWindowStyle::classic);
        QVERIFY(!h.journal->contains(QStringLiteral("write kib.recordingWindowStyle")));
        QVERIFY(h.hud->calls.isEmpty());
    }

    void styleChangeWhileListeningRestylesThePill()
    {
        DictationHarness h;
        QVERIFY(h.start());
        // Starts a take, which presents the pill in the classic style. The style changes that
        // follow restyle that pill and don't present it again.
        h.pressToggle();
        h.controller->setRecordingWindowStyle(RecordingWindowStyle::none);
        h.controller->setRecordingWindowStyle(RecordingWindowStyle::orb);
        QCOMPARE(h.hud->calls, (QStringList{"present classic", "show none", "show orb"}));
        h.controller->cancelTake();
        h.controller->setRecordingWindowStyle(RecordingWindowStyle::mini);
        // Hiding the pill was the effect of cancelling the take. It is still the last call after
        // the change to mini, so a style change outside a take doesn't bring the pill back.
        QCOMPARE(h.hud->calls.last(), QStringLiteral("hide"));
    }

    // The published column lists the values a listener reads at each change signal, in order;
    // stored tells whether the assignment writes the key.
    void typingSpeedIsClamped_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("assigned");
        QTest::addColumn<QList<int>>("published");
        QTest::addColumn<bool>("stored");
        // The assigned value is published first and the corrected one after it, so listeners see 0
        // and then 10.
        QTest::newRow("zero") << 40 << 0 << QList<int>{0, 10} << true;
        // The value ends where it began, at 200, yet both steps are signalled. A control already
        // showing 250 is thus told to go back.
        QTest::newRow("above the limit at the limit") << 200 << 250 << QList<int>{250, 200} << true;
        // An unchanged value is signalled once but not written.
        QTest::newRow("unchanged") << 40 << 40 << QList<int>{40} << false;
        QTest::newRow("inside") << 40 << 90 << QList<int>{90} << true;
    }

    void typingSpeedIsClamped()
    {
        QFETCH(int, before);
        QFETCH(int, assigned);
        QFETCH(QList<int>, published);
        QFETCH(bool, stored);
        DictationHarness h;
        h.defaults.setInteger(QStringLiteral("kib.typingWPM"), before);
        QVERIFY(h.start());
        QList<int> seen;
        // Reads the property inside the signal handler, which catches the short-lived value before
        // the clamp replaces it.
        connect(h.controller.get(), &DictationController::typingWordsPerMinuteChanged, this,
                [&] { seen.append(h.controller->typingWordsPerMinute()); });
        // Drops the write that prepared the starting value; otherwise the unchanged row would find
        // it and fail.
        h.journal->clear();
        h.controller->setTypingWordsPerMinute(assigned);
        QCOMPARE(seen, published);
        QCOMPARE(h.journal->contains(QStringLiteral("write kib.typingWPM")), stored);
        // Holds without a write too, because the starting value was stored before the start.
        QCOMPARE(h.defaults.integerValue(QStringLiteral("kib.typingWPM")), qint64(published.last()));
    }

    // The cueSounds flag is derived from both cues: it is false only while start and finish are
    // both none, and choosing a sound for either one sets it again.
    void silentCuesSwitchTheFlagOff()
    {
        DictationHarness h;
        QVERIFY(h.start());
        h.controller->setCueStart(CueChoice::none());
        QCOMPARE(h.defaults.boolValue(QStringLiteral("kib.cueSounds")), true);
        h.controller->setCueFinish(CueChoice::none());
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.cueFinish")), QStringLiteral("none"));
        QCOMPARE(h.defaults.boolValue(QStringLiteral("kib.cueSounds")), false);
        h.controller->setCueStart(CueChoice::kib(KibCue::pop));
        QCOMPARE(h.defaults.boolValue(QStringLiteral("kib.cueSounds")), true);
    }

    void mediaControlNoticeArrivesFromAnotherThread()
    {
        DictationHarness h;
        QVERIFY(h.start());
        // Made on the main thread and kept alive past the join, since the worker captures it by
        // reference.
        QPointer<DictationController> controller(h.controller.get());
        std::thread worker([&] {
            DictationController::postMediaControlNotice(controller, h.clock, QStringLiteral("Open Music first"));
        });
        // Joining first ensures that the notice is already queued when the clock runs. A
        // std::thread that is still joinable when destroyed would also end the program.
        worker.join();
        h.clock.runPending();
        QCOMPARE(h.controller->mediaControlNotice(), QStringLiteral("Open Music first"));
    }
};

QTEST_GUILESS_MAIN(TestControllerSettings)
#include "test_controller_settings.moc"
