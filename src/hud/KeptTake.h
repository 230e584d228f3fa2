#pragma once

#include "core/RecordedApp.h"

#include <vector>

// The last take, held in memory for "Retry Last Take": 16 kHz mono samples and the
// application that was in front when it stopped.
struct KeptTake {
    std::vector<float> samples;
    RecordedApp app;
};

// Why a take was dropped; the names are what the log shows.
enum class DiscardReason {
    tooShort,
    noSpeechEnergy,
    emptyTranscript,
    stockPhrase,
    emptyAfterReplacements,
    transcribeFailed,
    arrivedAfterAbandon,
    watchdog,
    reopen,
    quit,
};

const char* discardReasonName(DiscardReason reason);

// One line in category "take": the reason, the take's length and its voiced speech in seconds.
void logDiscard(DiscardReason reason, double seconds, double speechSeconds);
