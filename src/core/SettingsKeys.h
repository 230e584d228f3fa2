#pragma once

#include <QLatin1String>
#include <QtGlobal>

// Every setting the application keeps, under its stored key, with what it reads as when it is
// absent. Settings whose values have a stored form of their own (chords, cue choices, styles,
// retention) name only their key here; their types read and write them.
namespace settings {

struct Key {
    QLatin1String name;
};
struct BoolKey {
    QLatin1String name;
    bool fallback;
};
struct IntegerKey {
    QLatin1String name;
    qint64 fallback;
};
struct StringKey {
    QLatin1String name;
    QLatin1String fallback;
};

// Setup and the main window's first appearance.
inline constexpr BoolKey setupComplete{QLatin1String("kib.setupComplete"), false};
inline constexpr BoolKey mainWindowIntroduced{QLatin1String("kib.mainWindowIntroduced"), false};

// The chords, in the form HotkeyChord stores.
inline constexpr Key toggleHotkey{QLatin1String("kib.hotkey")};
inline constexpr Key holdHotkey{QLatin1String("kib.holdHotkey")};
inline constexpr Key cancelHotkey{QLatin1String("kib.cancelHotkey")};

// Listening.
inline constexpr BoolKey pauseMedia{QLatin1String("kib.pauseMedia"), true};
inline constexpr BoolKey autoStopOnSilence{QLatin1String("kib.autoStopOnSilence"), true};
inline constexpr StringKey recordingWindowStyle{QLatin1String("kib.recordingWindowStyle"), QLatin1String("classic")};
// Where the user dragged the pill: its bottom-left corner, both or neither (ScreenPlacement.h).
inline constexpr Key pillOriginX{QLatin1String("kib.pillOriginX")};
inline constexpr Key pillOriginY{QLatin1String("kib.pillOriginY")};
// The microphone the user picked; absent means the system default.
inline constexpr Key inputDeviceUID{QLatin1String("kib.inputDeviceUID")};

// Cue sounds: the two choices and the older single setting with its on/off flag.
inline constexpr Key cueStart{QLatin1String("kib.cueStart")};
inline constexpr Key cueFinish{QLatin1String("kib.cueFinish")};
inline constexpr Key cuePreset{QLatin1String("kib.cuePreset")};
inline constexpr BoolKey cueSounds{QLatin1String("kib.cueSounds"), true};

// Records.
inline constexpr BoolKey saveHistory{QLatin1String("kib.saveHistory"), true};
inline constexpr Key historyRetention{QLatin1String("kib.historyRetention")};
inline constexpr IntegerKey typingWordsPerMinute{QLatin1String("kib.typingWPM"), 40};

// The speech model.
inline constexpr StringKey model{QLatin1String("kib.model"), QLatin1String("base.en")};

// Media control: each target application's key is this prefix and the application's
// identifier; true once its consent was settled or asked after a take.
inline constexpr Key automationAskedPrefix{QLatin1String("kib.automationAsked.")};

// Updates.
inline constexpr Key automaticUpdateChecks{QLatin1String("kib.automaticUpdateChecks")};

}  // namespace settings
