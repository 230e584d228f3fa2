#pragma once

// What the benchmarks of the controller on the real recognizer measure of the main thread: its
// longest turn, in its own processor time and in wall time.

#include "../tests/dictation/ActionHarness.h"

#include <algorithm>
#include <chrono>

#include <time.h>

inline double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct Stretches {
    double processor = 0;
    double wall = 0;

    template <typename Step>
    void timed(const Step& step)
    {
        const double start = threadSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        step();
        processor = std::max(processor, threadSeconds() - start);
        wall = std::max(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    }
};

// The take's road has ended: it neither listens nor transcribes.
inline bool ended(ActionHarness& h)
{
    const KibStatus& status = h.controller->status();
    return !status.is(KibStatus::Kind::transcribing) && !status.is(KibStatus::Kind::listening);
}
