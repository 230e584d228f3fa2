/*
 * Checks what the controller's set-up actions leave behind: stored settings, the open section,
 * window calls and the microphone permission state. Each test builds its own ActionHarness and
 * needs startWithActions() to succeed before it touches the controller. It then arranges the fakes
 * or defaults, calls an action and reads the outcome from the controller as well as from the
 * stored keys or the fakes. Microphone requests finish later, so those tests must also drive the
 * harness until they end.
 */
#include "ActionHarness.h"

class TestSetupActions : public QObject {
    Q_OBJECT

private slots:
    void choosingAMicrophoneStoresItsUid_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::newRow("a device") << "usb-mic";
        QTest::newRow("empty: the system default") << "";
    }
    void choosingAMicrophoneStoresItsUid()
    {
        QFETCH(QString, uid);
        ActionHarness h;
        QVERIFY(h.startWithActions());
        // An old choice is stored first, so the empty row proves that the key is removed and not
        // just never written.
        h.defaults.setString(QStringLiteral("kib.inputDeviceUID"), QStringLiteral("old-mic"));
        h.controller->selectInputDevice(uid);
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.inputDeviceUID")),
                 uid.isEmpty() ? std::nullopt : std::optional(uid));
        // An empty choice is kept as an empty text, which no device has.
        QCOMPARE(h.controller->savedInputUID(), std::optional(uid));
        // "usb-mic" resolves to a device in the harness's snapshot, while the empty text resolves
        // to none.
        QCOMPARE(h.controller->inputSnapshot().resolvedSavedUID(h.controller->savedInputUID()).has_value(),
                 !uid.isEmpty());
    }

    void finishingSetupOpensHomeAndClosesTheSetupWindow()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.controller->setMainSection(MainWindowSection::sound);
        // The second round shows that finishing again is not swallowed: both window counts go from
        // 1 to 2, and the flags stay set.
        for (int time = 1; time <= 2; ++time) {
            h.controller->finishSetup();
            QVERIFY(h.defaults.boolValue(QStringLiteral("kib.setupComplete")));
            QVERIFY(h.defaults.boolValue(QStringLiteral("kib.mainWindowIntroduced")));
            QVERIFY(h.controller->setupComplete());
            QCOMPARE(h.controller->mainSection(), MainWindowSection::home);
            QCOMPARE(h.mainWindow.shows, time);
            QCOMPARE(h.setupWindow.closes, time);
        }
    }

    void microphoneRequestRunsOnceAtATime()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.microphone.current = platform::MicrophoneAuthorizationStatus::notDetermined;
        (void)h.controller->requestMicrophoneAccess();
        // Lets the request get as far as the fake microphone, which stays unanswered until
        // answer() below, so the second call meets one still in flight.
        h.clock.runPending();
        QVERIFY(h.controller->microphoneRequestInFlight());
        (void)h.controller->requestMicrophoneAccess();
        h.clock.runPending();
        QCOMPARE(h.microphone.requests, 1);
        h.microphone.answer(true);
        QVERIFY(h.runUntil([&] { return !h.controller->microphoneRequestInFlight(); }));
        QVERIFY(h.controller->microphoneAuthorized());
        QCOMPARE(h.controller->microphoneStatus(), platform::MicrophoneAuthorizationStatus::authorized);
    }

    void deniedMicrophoneReturnsAtOnceAndRefreshes()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.microphone.current = platform::MicrophoneAuthorizationStatus::denied;
        (void)h.controller->requestMicrophoneAccess();
        // Nothing calls answer() here, so the request has to end by itself; a denied status must
        // not lead to a system request.
        QVERIFY(h.runUntil([&] { return !h.controller->microphoneRequestInFlight(); }));
        QCOMPARE(h.microphone.requests, 0);
        QVERIFY(!h.controller->microphoneAuthorized());
        QCOMPARE(h.controller->microphoneStatus(), platform::MicrophoneAuthorizationStatus::denied);
    }

    void soundsSwitch()
    {
        ActionHarness h;
        QVERIFY(h.startWithActions());
        h.controller->reloadCueChoices(false);
        QCOMPARE(h.controller->cueStart(), CueChoice::none());
        QCOMPARE(h.controller->cueFinish(), CueChoice::none());
        // Off is stored as the text "none" and not as a missing key.
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.cueStart")), std::optional<QString>(QStringLiteral("none")));
        QVERIFY(!h.defaults.boolValue(QStringLiteral("kib.cueSounds")));

        // On again after both were off: the built-in cue, written back in its stored form.
        h.controller->reloadCueChoices(true);
        QCOMPARE(h.controller->cueStart(), CueChoice::kib(KibCue::whoosh));
        QCOMPARE(h.controller->cueFinish(), CueChoice::kib(KibCue::whoosh));
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.cueStart")),
                 std::optional<QString>(QStringLiteral("kib:whoosh")));
        QCOMPARE(h.defaults.stringValue(QStringLiteral("kib.cueFinish")),
                 std::optional<QString>(QStringLiteral("kib:whoosh")));
        QVERIFY(!h.defaults.contains(QStringLiteral("kib.cuePreset")));
        QVERIFY(h.defaults.boolValue(QStringLiteral("kib.cueSounds")));
    }
};

QTEST_MAIN(TestSetupActions)
#include "test_setup_actions.moc"
