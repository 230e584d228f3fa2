/*
 * Checks how the list of microphones is built, labelled and matched with a saved choice, and how
 * changes to it are watched. A RecordingAudioDevices takes the place of the audio system: a test
 * sets it up, and InputDeviceSnapshot::current reads it into a plain value holding the devices and
 * the default. The label and lookup tests start instead from the ready-made snapshot of
 * twoDevices. The monitor tests fire property changes at the same fake and read back the calls it
 * recorded.
 */
#include "platform/UserDefaults.h"
#include "RecordingAudioDevices.h"
#include "speech/AudioInputMonitor.h"
#include "speech/InputDeviceSnapshot.h"

#include <QtTest>

using platform::AudioDeviceProperty;

namespace {

QStringList names(const InputDeviceSnapshot& snapshot)
{
    QStringList result;
    for (const InputDevice& device : snapshot.devices) {
        result << device.name;
    }
    return result;
}

QStringList uids(const InputDeviceSnapshot& snapshot)
{
    QStringList result;
    for (const InputDevice& device : snapshot.devices) {
        result << device.uid;
    }
    return result;
}

// The default device is second in the list and the USB one first, so a lookup that simply took the
// first entry would give ID 4 and fail the fallback tests.
InputDeviceSnapshot twoDevices()
{
    InputDeviceSnapshot snapshot;
    snapshot.devices = {InputDevice{"usb", "USB Headset", 4}, InputDevice{"builtin", "Built-in Microphone", 2}};
    snapshot.defaultDeviceID = 2;
    snapshot.defaultDeviceName = "Built-in Microphone";
    return snapshot;
}

}  // namespace

class TestInputDevices : public QObject {
    Q_OBJECT

private slots:
    // With no devices, ID 0 and an empty name stand for no default. The labels still need text, so
    // the menu entry falls back to "Microphone" plus the marker. Even a saved "usb" gives no
    // capture ID, as there is no default to fall back to.
    void noDeviceAtAllGivesTheEmptySnapshotAndItsLabels()
    {
        RecordingAudioDevices system;
        const InputDeviceSnapshot snapshot = InputDeviceSnapshot::current(system);
        QVERIFY(snapshot.devices.isEmpty());
        QCOMPARE(snapshot.defaultDeviceID, AudioDeviceID{0});
        QCOMPARE(snapshot.defaultDeviceName, QString());
        QCOMPARE(snapshot.systemDefaultLabel(), QStringLiteral("System Default"));
        QCOMPARE(snapshot.menuLabel(std::nullopt), QStringLiteral("Microphone") + InputDeviceSnapshot::defaultMarker());
        QCOMPARE(snapshot.captureDeviceID(std::nullopt), std::nullopt);
        QCOMPARE(snapshot.captureDeviceID(QStringLiteral("usb")), std::nullopt);
        QVERIFY(!InputDeviceSnapshot::defaultMarker().trimmed().isEmpty());
    }

    // An input channel and a non-empty UID are needed to be listed, and an unreadable channel
    // count is treated like zero. A missing or empty name does not exclude a device but is shown
    // as "Microphone". Of the seven devices, IDs 1, 6 and 7 remain.
    void devicesThatCannotRecordOrBeNamedAreLeftOut()
    {
        RecordingAudioDevices system;
        system.addInput(1, "mic", "Desk Mic");
        system.addInput(2, "speakers", "Speakers").inputChannels = 0;
        system.addInput(3, "unreadable", "Unreadable").inputChannels = std::nullopt;
        system.addInput(4, "x", "No UID").uid = std::nullopt;
        system.addInput(5, "", "Empty UID");
        system.addInput(6, "nameless", "").name = std::nullopt;
        system.addInput(7, "blank", "");
        system.defaultInput = 1;

        const InputDeviceSnapshot snapshot = InputDeviceSnapshot::current(system);
        QCOMPARE(uids(snapshot), (QStringList{"mic", "nameless", "blank"}));
        QCOMPARE(names(snapshot), (QStringList{"Desk Mic", "Microphone", "Microphone"}));
        QCOMPARE(snapshot.devices.first().deviceID, AudioDeviceID{1});

        // The list and the default input are read separately: when listing fails the list is
        // empty, yet the default ID 1 is still reported.
        system.listFails = true;
        const InputDeviceSnapshot failed = InputDeviceSnapshot::current(system);
        QVERIFY(failed.devices.isEmpty());
        QCOMPARE(failed.defaultDeviceID, AudioDeviceID{1});
    }

    // The name comes from the kept devices first, which gives ID 3 its substitute "Microphone". A
    // default that was left out is asked for its name directly, as with IDs 2 and 9, and gets no
    // substitute: ID 8 has no name and yields an empty string. An unreadable default becomes ID 0.
    void defaultNameComesFromTheKeptDeviceOrADirectQuery()
    {
        struct Row {
            const char* name;
            std::optional<AudioDeviceID> defaultInput;
            QString expected;
        };
        const std::vector<Row> rows = {
            {"kept device", 1, "Desk Mic"},
            {"kept device without a name", 3, "Microphone"},
            {"output-only default answers a name query", 2, "Speakers"},
            {"unknown device, name known elsewhere", 9, "Monitor of Speakers"},
            {"unknown device without a name", 8, ""},
            {"default unreadable", std::nullopt, ""},
        };
        for (const Row& row : rows) {
            RecordingAudioDevices system;
            system.addInput(1, "mic", "Desk Mic");
            system.addInput(2, "speakers", "Speakers").inputChannels = 0;
            system.addInput(3, "anon", "");
            system.otherNames[9] = "Monitor of Speakers";
            system.defaultInput = row.defaultInput;
            const InputDeviceSnapshot snapshot = InputDeviceSnapshot::current(system);
            QVERIFY2(snapshot.defaultDeviceName == row.expected, row.name);
            QVERIFY2(snapshot.defaultDeviceID == row.defaultInput.value_or(0), row.name);
        }
    }

    // alpha, Alpha and ALPHA count as equal and stay in the order 2, 4, 6 in which they were
    // added. Élan must come between beta and Zed; comparing code points would put the accented
    // letter after z.
    void devicesSortByNameIgnoringCaseAndKeepTheServerOrderForTies()
    {
        RecordingAudioDevices system;
        system.addInput(1, "b", "beta");
        system.addInput(2, "a1", "alpha");
        system.addInput(3, "z", "Zed");
        system.addInput(4, "a2", "Alpha");
        system.addInput(5, "e", "Élan");
        system.addInput(6, "a3", "ALPHA");
        const InputDeviceSnapshot snapshot = InputDeviceSnapshot::current(system);
        QCOMPARE(uids(snapshot), (QStringList{"a1", "a2", "a3", "b", "e", "z"}));
    }

    void savedChoiceIsReadTolerantly_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");  // empty: none
        QTest::newRow("absent") << QVariant() << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("device") << QVariant(QStringLiteral("usb")) << QStringLiteral("usb");
    }

    void savedChoiceIsReadTolerantly()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        platform::MemoryUserDefaults defaults;
        if (stored.isValid()) {
            defaults.setObject(InputDevice::savedUIDKey(), stored);
        }
        QCOMPARE(InputDevice::savedUIDKey(), QStringLiteral("kib.inputDeviceUID"));
        const auto saved = InputDevice::savedUID(defaults);
        QCOMPARE(saved.value_or(QString()), expected);
        // value_or turns both nullopt and an empty string into "", so it takes this second check
        // to show that an empty stored value is read as no choice.
        QCOMPARE(saved.has_value(), !expected.isEmpty());
    }

    // The empty string is a case of its own here, so "-" marks the row without a saved UID. Where
    // nothing resolves, capture goes to the default ID 2 and the menu shows the default's name
    // with the marker; a saved "usb" gives ID 4 and its plain name.
    void savedDeviceResolvesOnlyWhenPresent_data()
    {
        QTest::addColumn<QString>("saved");  // "-" for none
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<uint>("captureID");  // 0 for none
        QTest::addColumn<QString>("menuLabel");
        QTest::addColumn<QString>("listeningLabel");
        const QString defaultLabel = QStringLiteral("Built-in Microphone") + InputDeviceSnapshot::defaultMarker();
        QTest::newRow("none") << "-" << "" << 2u << defaultLabel << "Default";
        QTest::newRow("empty") << "" << "" << 2u << defaultLabel << "Default";
        QTest::newRow("present") << "usb" << "usb" << 4u << "USB Headset" << "USB Headset";
        QTest::newRow("unplugged") << "gone" << "" << 2u << defaultLabel << "Default";
    }

    void savedDeviceResolvesOnlyWhenPresent()
    {
        QFETCH(QString, saved);
        QFETCH(QString, resolved);
        QFETCH(uint, captureID);
        QFETCH(QString, menuLabel);
        QFETCH(QString, listeningLabel);
        const std::optional<QString> savedUID = saved == "-" ? std::nullopt : std::optional(saved);
        const InputDeviceSnapshot snapshot = twoDevices();
        const auto resolvedUID = snapshot.resolvedSavedUID(savedUID);
        QCOMPARE(resolvedUID.value_or(QString()), resolved);
        QCOMPARE(snapshot.captureDeviceID(savedUID).value_or(0), captureID);
        QCOMPARE(snapshot.menuLabel(savedUID), menuLabel);
        QCOMPARE(snapshot.deviceName(resolvedUID, "Default"), listeningLabel);
        QCOMPARE(snapshot.systemDefaultLabel(), QStringLiteral("System Default (Built-in Microphone)"));
    }

    // An ID of 0 cannot be captured from. The saved "usb" is still listed but has no ID, so the
    // default 2 is used; once the default is 0 as well, the result is nullopt. "builtin" has its
    // own ID 2 and does not need the default.
    void captureDeviceFallsBackWhenTheSavedDeviceHasNoID()
    {
        InputDeviceSnapshot snapshot = twoDevices();
        snapshot.devices[0].deviceID = 0;
        QCOMPARE(snapshot.captureDeviceID(QStringLiteral("usb")), std::optional<AudioDeviceID>(2));
        snapshot.defaultDeviceID = 0;
        QCOMPARE(snapshot.captureDeviceID(QStringLiteral("usb")), std::nullopt);
        QCOMPARE(snapshot.captureDeviceID(QStringLiteral("builtin")), std::optional<AudioDeviceID>(2));
    }

    // deviceName returns the given fallback for no UID, an unlisted UID and a listed device with
    // an empty name. menuLabel treats the last case differently: "silent" was found, so it shows
    // "Microphone" and not the default's label.
    void deviceNameUsesTheFallbackForUnknownOrUnnamedDevices()
    {
        InputDeviceSnapshot snapshot = twoDevices();
        snapshot.devices.append(InputDevice{"silent", "", 7});
        QCOMPARE(snapshot.deviceName(std::nullopt, "Default"), QStringLiteral("Default"));
        QCOMPARE(snapshot.deviceName(QStringLiteral("other"), "Default"), QStringLiteral("Default"));
        QCOMPARE(snapshot.deviceName(QStringLiteral("silent"), "Default"), QStringLiteral("Default"));
        QCOMPARE(snapshot.deviceName(QStringLiteral("usb"), "Default"), QStringLiteral("USB Headset"));
        QCOMPARE(snapshot.menuLabel(QStringLiteral("silent")), QStringLiteral("Microphone"));
    }

    void snapshotsCompareByAllFields()
    {
        const InputDeviceSnapshot a = twoDevices();
        InputDeviceSnapshot b = twoDevices();
        QCOMPARE(a, b);
        b.devices[1].deviceID = 3;
        QVERIFY(!(a == b));
        b = twoDevices();
        b.defaultDeviceName = "Other";
        QVERIFY(!(a == b));
        QVERIFY(qHash(a.devices[0]) != qHash(a.devices[1]));
    }

    // One callback serves both properties. A second start removes listeners 1 and 2 before adding
    // 3 and 4, so a restart does not double the notifications: the count goes from 2 to 12 with
    // the next event, where a leftover old callback would have made it 13. The inner scope ends
    // the monitor first, as its destructor must remove the listeners.
    void monitorListensToTheDeviceListAndTheDefaultInput()
    {
        RecordingAudioDevices system;
        int changes = 0;
        {
            AudioInputMonitor monitor(system);
            monitor.start([&] { ++changes; });
            QCOMPARE(system.calls(), (QStringList{"add deviceList 1", "add defaultInput 2"}));
            system.fire(AudioDeviceProperty::deviceList);
            system.fire(AudioDeviceProperty::defaultInput);
            QCOMPARE(changes, 2);

            monitor.start([&] { changes += 10; });
            QCOMPARE(system.calls(), (QStringList{"add deviceList 1", "add defaultInput 2", "remove 1", "remove 2",
                                                  "add deviceList 3", "add defaultInput 4"}));
            QCOMPARE(system.registered().size(), size_t(2));
            QCOMPARE(monitor.listeners().size(), size_t(2));
            system.fire(AudioDeviceProperty::deviceList);
            QCOMPARE(changes, 12);
        }
        QVERIFY(system.registered().empty());
    }

    // A refused property does not stop the other from being registered. The refused request uses
    // up no number, so the default input's listener is 1, and stop removes just that one.
    void refusedListenerIsNotKept()
    {
        RecordingAudioDevices system;
        system.refusedListeners = {AudioDeviceProperty::deviceList};
        AudioInputMonitor monitor(system);
        int changes = 0;
        monitor.start([&] { ++changes; });
        QCOMPARE(monitor.listeners().size(), size_t(1));
        QCOMPARE(monitor.listeners().front().first, AudioDeviceProperty::defaultInput);
        system.fire(AudioDeviceProperty::defaultInput);
        QCOMPARE(changes, 1);
        monitor.stop();
        QVERIFY(monitor.listeners().empty());
        QCOMPARE(system.calls().last(), QStringLiteral("remove 1"));
    }
};

QTEST_GUILESS_MAIN(TestInputDevices)
#include "test_input_devices.moc"
