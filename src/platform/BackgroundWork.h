#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

class Clock;

// Our work off the main thread, counted while it runs, so that the application lets it end
// before it takes down what the work reaches (the controller, the pipeline, the loggers and the
// log sink, the statics). At quit the application ends the work: each piece is told to stop
// early, and the main loop keeps turning until the pieces are done and what they handed back to
// the main thread has run. Safe from any thread; the registry itself is never destroyed, so a
// piece that outlives everything else can still let go of its hold.
class BackgroundWork {
public:
    // Counts one piece of work from its making to its end. Take it where the work is handed
    // over (before its thread starts), so that the count has no gap while a thread starts.
    class Hold {
    public:
        Hold();
        // stop: called once, on the thread that ends the work, when the application ends while
        // the piece runs (or at once, on this thread, when it has ended already). It must only
        // ask the piece to stop: set a flag, wake a wait.
        explicit Hold(std::function<void()> stop);
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

        // The piece has ended; its stop will not be called any more.
        void release();

    private:
        std::uint64_t id_ = 0;
    };

    // The job, counted from here (where it is handed over) until it has run and let go of what
    // it captured: that can take a while and write to the log. Run it once; copies share it.
    static std::function<void()> counted(std::function<void()> job, std::function<void()> stop = {});

    // Whether the application ends: work that may last seconds looks at it between its steps.
    static bool ending();
    // The application ends: every running piece is asked to stop, and so is every piece held
    // from now on. Once; a second call does nothing.
    static void end();
    // How many pieces run now.
    static std::size_t running();
    // Blocks until no piece runs or the time is up; whether none runs.
    static bool waitForAll(std::chrono::steady_clock::duration limit);
    // The quit's side, on the main thread: ends the work, then calls quitLoop from the main
    // queue once no piece runs and what the pieces handed back to the main queue has run, or
    // once limitSeconds of real time have gone by. The clock must outlive the wait.
    static void endThen(Clock& clock, double limitSeconds, std::function<void()> quitLoop);

    // For tests: forget that the application ended, once the work of a test is over.
    static void resetForTests();
};

}  // namespace platform
