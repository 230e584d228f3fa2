// Media control at a take's start and end, with the real session-bus, sound-server and key
// layer and five pretend players (Spotify and four browser processes) that play a tone: the
// main thread's time in pauseIfPlaying and resumeIfWePaused (which must not delay a take), the
// time from the take's start until all five are paused, and from the resume call until they
// play again (the resume's 0.2 s settle left out). Needs the test desktop
// (scripts/test-desktop -- build/bench/bench/bench_media_control).

#include "media/MediaTargets.h"
#include "media/SessionMediaControl.h"
#include "platform/Log.h"
#include "platform/QtClock.h"
#include "platform/UserDefaults.h"
#include "platform/linux/LinuxMediaProbes.h"
#include "platform/linux/MprisPlayers.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when the pause job reports its end.
class DoneSink final : public platform::LogSink {
public:
    void write(const platform::LogRecord& record) override
    {
        if (record.message.startsWith(QLatin1String("pause: done"))) {
            doneAt = Clock::now().time_since_epoch().count();
            ++dones;
        }
    }
    std::atomic<Clock::rep> doneAt{0};
    std::atomic<int> dones{0};
};

struct Player {
    std::unique_ptr<QProcess> process;
    QString busName;
};

QString status(const QString& busName)
{
    QDBusMessage ask = QDBusMessage::createMethodCall(busName, QStringLiteral("/org/mpris/MediaPlayer2"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << QStringLiteral("org.mpris.MediaPlayer2.Player") << QStringLiteral("PlaybackStatus");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 2000);
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().value<QDBusVariant>().variant().toString();
}

class Fixture {
public:
    Fixture()
    {
        for (const auto& [name, args] :
             {std::pair{QStringLiteral("spotify"), QStringList{QStringLiteral("--name"), QStringLiteral("spotify")}},
              std::pair{QStringLiteral("chrome"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("chrome"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("brave"), QStringList{QStringLiteral("--chromium")}},
              std::pair{QStringLiteral("msedge"), QStringList{QStringLiteral("--chromium")}}}) {
            const QString path = QDir(folder_.path()).filePath(name);
            QFile::copy(QStringLiteral(SORBELIN_PRETEND_PLAYER), path);
            Player player{std::make_unique<QProcess>(), {}};
            player.process->start(path, args);
            player.process->waitForStarted(10000);
            QByteArray out;
            while (!out.contains('\n') && player.process->waitForReadyRead(10000)) {
                out += player.process->readAllStandardOutput();
            }
            player.busName = QString::fromUtf8(out).section(u' ', 1).trimmed();
            players_.push_back(std::move(player));
        }
        QThread::msleep(500);  // the tones reach the sound server
        media_ = makeSessionMediaControl(defaults_, clock_, calls_,
                                         std::make_shared<platform::linux_::SessionBusAutomationConsent>(calls_),
                                         std::make_shared<platform::linux_::PulseAudioOutputProbe>(),
                                         std::make_shared<platform::linux_::XTestMediaKey>(), players(),
                                         static_cast<qint32>(getpid()));
    }
    ~Fixture()
    {
        media_.reset();
        for (Player& player : players_) {
            player.process->kill();
            player.process->waitForFinished(5000);
        }
    }
    bool all(const QString& wanted) const
    {
        for (const Player& player : players_) {
            if (status(player.busName) != wanted) {
                return false;
            }
        }
        return true;
    }
    SessionMediaControl& media() { return *media_; }

private:
    std::shared_ptr<platform::linux_::MprisPlayers> players()
    {
        return std::shared_ptr<platform::linux_::MprisPlayers>(std::shared_ptr<void>(), &calls_);
    }

    QTemporaryDir folder_;
    std::vector<Player> players_;
    platform::QtClock clock_;
    platform::MemoryUserDefaults defaults_;
    platform::linux_::MprisPlayers calls_;
    std::unique_ptr<SessionMediaControl> media_;
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
    }
    return *g_fixture;
}

QCoro::Task<> resume(SessionMediaControl& media, std::atomic<Clock::rep>* endedAt)
{
    co_await media.resumeIfWePaused(false);
    *endedAt = Clock::now().time_since_epoch().count();
}

void spinUntil(const std::function<bool()>& done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

double seconds(Clock::rep from, Clock::rep to)
{
    return std::chrono::duration<double>(Clock::duration(to - from)).count();
}

void BM_TakeStartAndEnd(benchmark::State& state)
{
    Fixture& f = fixture();
    auto sink = std::make_shared<DoneSink>();
    platform::installLogSink(sink);
    double pauseCall = 0, resumeCall = 0, paused = 0, played = 0;
    int n = 0;
    for (auto _ : state) {
        const int before = sink->dones;
        const auto start = Clock::now();
        f.media().pauseIfPlaying();
        const auto returned = Clock::now();
        spinUntil([&] { return sink->dones > before; });
        paused += seconds(start.time_since_epoch().count(), sink->doneAt);
        pauseCall += std::chrono::duration<double>(returned - start).count();
        if (!f.all(QStringLiteral("Paused"))) {
            state.SkipWithError("not every player was paused");
            break;
        }

        std::atomic<Clock::rep> endedAt{0};
        const auto resumeStart = Clock::now();
        resume(f.media(), &endedAt);
        const auto resumeReturned = Clock::now();
        spinUntil([&] { return endedAt != 0; });
        resumeCall += std::chrono::duration<double>(resumeReturned - resumeStart).count();
        played += seconds(resumeStart.time_since_epoch().count(), endedAt);
        if (!f.all(QStringLiteral("Playing"))) {
            state.SkipWithError("not every player plays again");
            break;
        }
        ++n;
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    platform::installLogSink(std::make_shared<platform::StderrLogSink>());
    if (n > 0) {
        state.counters["pauseIfPlaying_main_ms"] = 1000 * pauseCall / n;
        state.counters["resumeIfWePaused_main_ms"] = 1000 * resumeCall / n;
        state.counters["start_to_paused_ms"] = 1000 * paused / n;
        state.counters["resume_to_playing_ms"] = 1000 * played / n;
    }
}
BENCHMARK(BM_TakeStartAndEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();  // the pretend players end with it
    return 0;
}
