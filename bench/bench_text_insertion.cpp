// The paste at the end of a take sits between the user and the text: measured with the real
// X11 and AT-SPI layer on a line edit of this process, from the insert call to the keystroke
// posted (the inserter's own 80 ms settle wait taken out), and the cost of reading the
// accessibility context of a field holding 10,000 characters. Needs an X desktop with the
// accessibility bus (scripts/test-desktop -- build/release/bench/bench_text_insertion).

#include "input/TextInserter.h"
#include "platform/linux/DesktopInput.h"
#include "platform/Log.h"
#include "platform/QtClock.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// The desktop as it is, except that this process's window counts as another application's.
class ForeignSelfWorkspace final : public platform::Workspace {
public:
    explicit ForeignSelfWorkspace(platform::Workspace& real) : real_(real) {}
    std::optional<platform::RunningApplication> frontmostApplication() override
    {
        return real_.frontmostApplication();
    }
    QList<platform::RunningApplication> runningApplications() override { return real_.runningApplications(); }
    void observeActivations(ActivationHandler handler) override { real_.observeActivations(std::move(handler)); }
    bool activate(const platform::RunningApplication& app) override { return real_.activate(app); }
    qint64 currentPid() const override { return -1; }
    std::optional<QString> currentBundleIdentifier() const override { return std::nullopt; }

private:
    platform::Workspace& real_;
};

// Notes when the keystroke went out.
class TimedKeyEvents final : public platform::KeyEvents {
public:
    explicit TimedKeyEvents(platform::KeyEvents& real) : real_(real) {}
    bool modifiersHeld() override { return real_.modifiersHeld(); }
    bool postPaste(platform::PasteKeystroke keystroke) override
    {
        const bool posted = real_.postPaste(keystroke);
        postedAt = Clock::now();
        return posted;
    }
    Clock::time_point postedAt;

private:
    platform::KeyEvents& real_;
};

struct Desk {
    platform::QtClock clock;
    platform::linux_::DesktopInput desktop{clock};
    ForeignSelfWorkspace workspace{desktop.workspace};
    TimedKeyEvents keys{desktop.keyEvents};
    TextInserter inserter{{clock, workspace, desktop.pasteboard, keys, desktop.accessibility, desktop.settings,
                           &desktop.accessibilityThread}};
    QLineEdit edit;

    Desk()
    {
        edit.resize(600, 40);
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        if (!QTest::qWaitFor([this] { return edit.isActiveWindow() && edit.hasFocus(); }, 5000)) {
            std::puts("bench_text_insertion: the line edit never took the focus");
        }
    }

    void fill(int characters)
    {
        QString text;
        text.reserve(characters);
        while (text.size() < characters) {
            text += QStringLiteral("Lorem ipsum dolor sit amet. ");
        }
        text.truncate(characters);
        edit.setText(text);
        edit.end(false);
    }

    platform::RunningApplication self() const
    {
        platform::RunningApplication app;
        app.pid = QCoreApplication::applicationPid();
        return app;
    }
};

Desk* desk = nullptr;

// One paste line per insertion would drown the report.
class QuietLog final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};

void BM_ReadContextOf10000CharacterField(benchmark::State& state)
{
    desk->fill(10000);
    QTest::qWait(100);
    for (auto _ : state) {
        auto reading = desk->inserter.insertionContext(desk->self());
        const auto context = QCoro::waitFor(reading);
        if (context.focus != QLatin1String("element") || !context.characterBeforeCaret) {
            state.SkipWithError("the field's context could not be read");
            break;
        }
    }
}
BENCHMARK(BM_ReadContextOf10000CharacterField)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InsertCallToKeystroke(benchmark::State& state)
{
    const int characters = static_cast<int>(state.range(0));
    desk->inserter.rememberTarget();
    for (auto _ : state) {
        state.PauseTiming();
        desk->fill(characters);
        // The next insertion leaves the pasteboard to the last keystroke's target this long.
        QTest::qWait(static_cast<int>(TextInserter::pasteFetchSeconds * 1000) + 20);
        state.ResumeTiming();
        const auto start = Clock::now();
        auto inserting = desk->inserter.insertIntoTarget(QStringLiteral("this works"));
        const InsertionOutcome outcome = QCoro::waitFor(inserting);
        if (outcome != InsertionOutcome::pasted) {
            state.SkipWithError("the text was not pasted");
            break;
        }
        const double seconds = std::chrono::duration<double>(desk->keys.postedAt - start).count();
        state.SetIterationTime(seconds - TextInserter::settleBeforePasteSeconds);
    }
}
BENCHMARK(BM_InsertCallToKeystroke)->Arg(12)->Arg(10000)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::puts("bench_text_insertion: needs an X desktop (scripts/test-desktop -- ...); skipped");
        return 0;
    }
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    platform::installLogSink(std::make_shared<QuietLog>());
    Desk d;
    desk = &d;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    desk = nullptr;
    return 0;
}
