/*
 * Turns discard reasons into names and writes them to the log.
 */
#include "hud/KeptTake.h"

#include "platform/Log.h"

#include <array>

namespace {

const platform::Logger& takeLog()
{
    static const platform::Logger log("take");
    return log;
}

// The enum's value is the index, so the order must match DiscardReason: watchdog is 7 in both. A
// new reason needs its name at the same place and a larger count.
constexpr std::array<const char*, 10> kReasonNames{
    "tooShort", "noSpeechEnergy", "emptyTranscript", "stockPhrase", "emptyAfterReplacements",
    "transcribeFailed", "arrivedAfterAbandon", "watchdog", "reopen", "quit"};

}  // namespace

const char* discardReasonName(DiscardReason reason)
{
    return kReasonNames.at(static_cast<size_t>(reason));
}

void logDiscard(DiscardReason reason, double seconds, double speechSeconds)
{
    takeLog().notice("discard reason=%{public}s seconds=%.1f speech=%.1f", discardReasonName(reason), seconds,
                     speechSeconds);
}
