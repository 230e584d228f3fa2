// The main window on the test desktop's X server (make bench runs every benchmark under
// scripts/test-desktop, with no window manager; under --window-manager, openbox adds its own
// round trips to each map): a window counts as shown once it is mapped and exposed and its
// first paint is done. The controller runs on doubles and virtual time; the
// windows, their views, the window system and the login item are the application's, wired as it
// wires them, so what is measured is the windows' own work and the X round trips.
//
// firstSettingsToShown: "Settings…" of the tray menu until the main window is shown, the first
// time in a run: the window, its General view and Qt's first use of styles, fonts and icons.
// Only the first window of a process is the first, so each iteration is a fresh process of this
// program (--first-window). first_window_MB is the resident memory that window adds.
// Goals: under 150 ms, under 15 MB.
// laterSettingsToShown/<section>: the same for the kept window, closed while on that section
// (from Home, the General view is made again). Goal: under 30 ms.
//
// sectionSwitch/<section>: with a full history (500 entries) and 1,000 replacement rules in the
// stores' files, the click on the section's sidebar row until its view is painted; the window
// was on the section above it, whose view goes in the same time; first_ms is the first switch of
// the run alone. Goal: under 50 ms.
// historySearchKeystroke: one key typed into the History section's search field until the
// filtered list is painted, the query growing from one letter to "entry 123". Goal: under 10 ms.

#include "../tests/windows/WindowsHarness.h"

#include "DocumentFixtures.h"
#include "ProcessMemory.h"

#include "app/ControllerMenuSource.h"
#include "dictation/history/HistoryStore.h"
#include "dictation/updates/UpdateController.h"
#include "platform/linux/X11WindowSystem.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "speech/VocabularyStore.h"
#include "windows/MainWindowRoot.h"
#include "windows/MainWindowSections.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

class DiscardingLogSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord&) override {}
};

// Notes each paint of a widget or of any widget inside it (a view whose children cover it is
// not painted itself).
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget& widget) : widget_(widget) { qApp->installEventFilter(this); }
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            auto* painted = static_cast<QWidget*>(receiver);
            this->painted = this->painted || painted == &widget_ || widget_.isAncestorOf(painted);
        }
        return false;
    }
    bool painted = false;

private:
    QWidget& widget_;
};

// Runs the event loop as the application's would (deferred deletes included) until the widget
// has been painted in an exposed window. A widget with nothing to repaint after a few turns is
// painted at once, as a change that moves nothing on screen still ends with its paint.
bool untilPainted(QWidget& widget, PaintWatch& watch, bool forceAfterTurns = false)
{
    const QDeadlineTimer deadline(5000);
    for (int turn = 0;; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QWindow* window = widget.window()->windowHandle();
        if (watch.painted && window && window->isExposed()) {
            // What the paint's own turn left queued (a late layout) runs in the same time.
            QCoreApplication::processEvents();
            return true;
        }
        if (forceAfterTurns && turn >= 4) {
            widget.repaint();
            return watch.painted;
        }
        if (deadline.hasExpired()) {
            return false;
        }
    }
}

void settle()
{
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

const QDateTime kNow = QDateTime::currentDateTimeUtc();

// The application's windows over a controller on doubles, with the tray menu's road to them.
struct AppWindows {
    // With full stores: the history at its limit, an entry every three hours back from now (the
    // Home section's ranges each hold some), and 1,000 replacement rules.
    explicit AppWindows(bool fullStores = false)
    {
        if (fullStores) {
            HistoryStore{w.h.folder.filePath(QStringLiteral("history.json")), kHistoryEntryLimit}.save(
                historyOfSize(kHistoryEntryLimit, kNow, 3 * 3600), kNow);
            VocabularyStore{w.h.folder.filePath(QStringLiteral("vocabulary.json"))}.save({}, replacementRulesOf(1000),
                                                                                          kNow);
        }
    }

    bool start()
    {
        w.mainWindow.setUpdates(updates);
        if (!w.start()) {
            return false;
        }
        menu = std::make_unique<ControllerMenuSource>(
            ControllerMenuSource::Services{w.controller(), updates, w.h.inserter, w.h.defaults, w.h.clock, {}});
        settle();
        return true;
    }

    // "Settings…" of the tray menu, until the main window is shown.
    bool settingsToShown()
    {
        menu->perform(StatusMenuAction::openSettings, QString());
        w.h.clock.runPending();
        QMainWindow* shown = w.mainWindow.window();
        if (!shown) {
            return false;
        }
        PaintWatch watch(*shown);
        return untilPainted(*shown, watch);
    }

    void closeOn(MainWindowSection section)
    {
        w.controller().setMainSection(section);
        settle();
        w.mainWindow.window()->close();
        const QDeadlineTimer deadline(5000);
        while (w.mainWindow.window()->windowHandle()->isExposed() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
        }
        settle();
    }

    MainWindowRoot& root() const { return *qobject_cast<MainWindowRoot*>(w.mainWindow.window()->centralWidget()); }

    // A click on the section's sidebar row, until its view is painted.
    bool switchTo(MainWindowSection section)
    {
        if (root().shownSection() == section) {
            return true;
        }
        root().sidebar()->setCurrentRow(static_cast<int>(section));
        QWidget* view = root().detail();
        if (root().shownSection() != section || !view) {
            return false;
        }
        PaintWatch watch(*view);
        return untilPainted(*view, watch);
    }

    QTemporaryDir config;
    platform::linux_::X11WindowSystem windowSystem;
    platform::linux_::XdgAutostartLoginItem loginItem{config.filePath(QStringLiteral("autostart/sorbelin.desktop"))};
    // The window's views bind the update controller: it outlives them.
    platform::MemoryUserDefaults updateSettings;
    UpdateController updates{updateSettings};
    WindowsHarness w{&windowSystem, &loginItem};
    std::unique_ptr<ControllerMenuSource> menu;
};

// One first window in this process: prints its time in milliseconds and the memory it added.
int firstWindowOnly()
{
    AppWindows app;
    if (!app.start()) {
        return 1;
    }
    const double before = residentMebibytes();
    QElapsedTimer timer;
    timer.start();
    if (!app.settingsToShown()) {
        return 1;
    }
    const double milliseconds = double(timer.nsecsElapsed()) / 1e6;
    settle();
    std::printf("first-window %f %f\n", milliseconds, residentMebibytes() - before);
    return 0;
}

void firstSettingsToShown(benchmark::State& state)
{
    double addedMebibytes = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-window")});
        const bool ended = child.waitForFinished(60000);
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (!ended || child.exitCode() != 0 || fields.size() != 3 || fields[0] != "first-window") {
            state.SkipWithError("the window did not show");
            return;
        }
        state.SetIterationTime(fields[1].toDouble() / 1000.0);
        addedMebibytes += fields[2].toDouble();
    }
    state.counters["first_window_MB"] = addedMebibytes / double(state.iterations());
}

void laterSettingsToShown(benchmark::State& state, MainWindowSection closedOn)
{
    AppWindows app;
    if (!app.start() || !app.settingsToShown()) {
        state.SkipWithError("the window did not show");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        app.closeOn(closedOn);
        state.ResumeTiming();
        if (!app.settingsToShown()) {
            state.SkipWithError("the window did not show");
            return;
        }
    }
}

void sectionSwitch(benchmark::State& state, MainWindowSection section)
{
    const auto above = static_cast<MainWindowSection>((static_cast<int>(section) + 6) % 7);
    AppWindows app(true);
    if (!app.start() || !app.settingsToShown()) {
        state.SkipWithError("the window did not show");
        return;
    }
    if (app.w.controller().history().size() != kHistoryEntryLimit ||
        app.w.controller().vocabularyReplacements().size() != 1000) {
        state.SkipWithError("the stores were not read");
        return;
    }
    double firstMilliseconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = app.switchTo(above);
        settle();
        QElapsedTimer timer;
        timer.start();
        state.ResumeTiming();
        if (!ready || !app.switchTo(section)) {
            state.SkipWithError("the section did not show");
            return;
        }
        if (firstMilliseconds == 0) {
            firstMilliseconds = double(timer.nsecsElapsed()) / 1e6;
        }
    }
    // What the first switch of the run costs, before the views' measures are kept.
    state.counters["first_ms"] = firstMilliseconds;
}

template <typename Widget>
Widget* named(QWidget& view, const QString& name)
{
    for (Widget* each : view.findChildren<Widget*>()) {
        if (each->accessibleName() == name) {
            return each;
        }
    }
    return nullptr;
}

void historySearchKeystroke(benchmark::State& state)
{
    AppWindows app(true);
    if (!app.start() || !app.settingsToShown() || !app.switchTo(MainWindowSection::history)) {
        state.SkipWithError("the History section did not show");
        return;
    }
    auto* search = named<QLineEdit>(*app.root().detail(), QStringLiteral("Search"));
    auto* list = named<QListWidget>(*app.root().detail(), QStringLiteral("Transcripts"));
    if (!search || !list) {
        state.SkipWithError("the History section has no search field or list");
        return;
    }
    search->setFocus();
    settle();
    const QString query = QStringLiteral("entry 123");
    for (auto _ : state) {
        state.PauseTiming();
        if (search->text() == query) {
            search->clear();
            settle();
        }
        const QChar next = query[search->text().size()];
        PaintWatch watch(*list);
        state.ResumeTiming();
        QTest::keyClick(search, next.toLatin1());
        if (!untilPainted(*list, watch, true)) {
            state.SkipWithError("the list was not painted");
            return;
        }
    }
}

std::string sectionName(MainWindowSection section)
{
    return mainWindowSectionInfo(section).label.toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("XCTestConfigurationFilePath", "benchmark");
    QApplication app(argc, argv);
    platform::installLogSink(std::make_shared<DiscardingLogSink>());
    if (app.arguments().contains(QStringLiteral("--first-window"))) {
        return firstWindowOnly();
    }

    benchmark::RegisterBenchmark("firstSettingsToShown", firstSettingsToShown)
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(5);
    for (const MainWindowSection closedOn : {MainWindowSection::general, MainWindowSection::home}) {
        benchmark::RegisterBenchmark(("laterSettingsToShown/" + sectionName(closedOn)).c_str(), laterSettingsToShown,
                                     closedOn)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
    }
    for (const MainWindowSectionInfo& info : mainWindowSections()) {
        benchmark::RegisterBenchmark(("sectionSwitch/" + sectionName(info.section)).c_str(), sectionSwitch,
                                     info.section)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(10);
    }
    benchmark::RegisterBenchmark("historySearchKeystroke", historySearchKeystroke)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(45);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
