#pragma once

#include "speech/InputDevice.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The input devices at one moment, sorted by name, with the system default. A value: taken on
// demand, never updated in place.
struct InputDeviceSnapshot {
    QList<InputDevice> devices;
    AudioDeviceID defaultDeviceID = 0;  // 0 when it cannot be read
    QString defaultDeviceName;          // empty when it cannot be found

    friend bool operator==(const InputDeviceSnapshot&, const InputDeviceSnapshot&) = default;

    // Reads the devices now. Every failed read is absorbed: no list gives an empty snapshot, a
    // device whose input channels or identifier cannot be read is left out.
    static InputDeviceSnapshot current(const platform::AudioDevices& system);

    // The saved identifier, only when a device of this snapshot has it.
    std::optional<QString> resolvedSavedUID(const std::optional<QString>& savedUID) const;
    // The device a take records from; none means the capture's default input.
    std::optional<AudioDeviceID> captureDeviceID(const std::optional<QString>& savedUID) const;

    // The system-default entry of the microphone menu and the Sound section.
    QString systemDefaultLabel() const;
    // The microphone named in the menu-bar menu.
    QString menuLabel(const std::optional<QString>& savedUID) const;
    // The name of the device with that identifier, else the fallback.
    QString deviceName(const std::optional<QString>& uid, const QString& fallback) const;

    // What the menu label appends to the default device's name.
    static QString defaultMarker();
};

Q_DECLARE_METATYPE(InputDeviceSnapshot)
