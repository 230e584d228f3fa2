// The real application on a desktop with a tray host: the time from launching the program to
// its tray icon being on screen, and its resident memory once it sits idle with the speech
// model loaded. Goals on this machine: under 300 ms and under 80 MB.
//
// Runs under scripts/test-desktop (make bench). Needs the application built in the same build
// folder (the benchmark's folder's parent holds src/sorbelin).

#include "SorbelinProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <benchmark/benchmark.h>

namespace {

// Kilobytes of resident memory, from /proc.
qint64 residentKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

bool onDesktop(benchmark::State& state)
{
    if (qEnvironmentVariable("SORBELIN_TEST_DESKTOP") != QLatin1String("1")) {
        state.SkipWithError("needs the headless test desktop (scripts/test-desktop)");
        return false;
    }
    if (!QFile::exists(SorbelinProcess::programPath())) {
        state.SkipWithError("the application is not built in this build folder");
        return false;
    }
    return true;
}

void BM_StartupToTrayIcon(benchmark::State& state)
{
    if (!onDesktop(state)) {
        return;
    }
    for (auto _ : state) {
        SorbelinProcess app;
        QElapsedTimer elapsed;
        elapsed.start();
        if (!app.start() || !app.waitForTrayWindow(20000)) {
            state.SkipWithError("the tray icon did not appear");
            return;
        }
        state.SetIterationTime(static_cast<double>(elapsed.nsecsElapsed()) / 1e9);
        app.terminate(10000);
    }
}
BENCHMARK(BM_StartupToTrayIcon)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IdleResidentMemory(benchmark::State& state)
{
    if (!onDesktop(state)) {
        return;
    }
    double megabytes = 0;
    for (auto _ : state) {
        SorbelinProcess app;
        if (!app.start() || !app.waitForTrayWindow(20000)) {
            state.SkipWithError("the tray icon did not appear");
            return;
        }
        // Long enough for the first model load to finish and the application to settle.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 8000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(50);
        }
        megabytes = static_cast<double>(residentKilobytes(app.pid())) / 1024.0;
        app.terminate(10000);
    }
    state.counters["idle_rss_MB"] = megabytes;
}
BENCHMARK(BM_IdleResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The program of this build folder.
    const QString buildFolder = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).absolutePath();
    qputenv("SORBELIN_BUILD_DIR", buildFolder.toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
