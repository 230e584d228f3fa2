// Saving and loading a full history (500 entries) next to the floor set by the disk: the
// same bytes written and flushed with plain file calls. The "vsPlainWrite" counter is the
// ratio of the store's time to that floor, measured in the same runs.

#include "dictation/history/HistoryStore.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0, 0), Qt::UTC);

QList<HistoryEntry> fullHistory()
{
    QList<HistoryEntry> entries;
    for (int i = 0; i < kHistoryEntryLimit; ++i) {
        const QString text = QStringLiteral("Dictated sentence number %1, about as long as a typical take of "
                                            "a few seconds, with a name or two and punctuation.")
                                 .arg(i);
        entries.append({QUuid::createUuid(), text, kNow.addSecs(-37 * i), 4.2, 20, QStringLiteral("Text Editor"),
                        QStringLiteral("org.example.TextEditor")});
    }
    return entries;
}

void plainWriteAndFlush(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    benchmark::DoNotOptimize(::write(fd, bytes.constData(), size_t(bytes.size())));
    ::fsync(fd);
    ::close(fd);
}

void plainRead(const QString& path, QByteArray& buffer)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) {
        return;
    }
    benchmark::DoNotOptimize(::read(fd, buffer.data(), size_t(buffer.size())));
    ::close(fd);
}

// A save's rename is still unflushed when it returns; the next flush on the file system would
// pay for it. Flushing the folder untimed lets each timed call pay only for its own work.
void flushFolder(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
}

using Clock = std::chrono::steady_clock;

double millisecondsPerRun(Clock::duration total, benchmark::State& state)
{
    return std::chrono::duration<double, std::milli>(total).count() / double(state.iterations());
}

// Times each run of the store's operation on a full history, and after each one the plain
// write and flush of the same bytes and their plain read, so that both meet the disk in the
// same state (the disk's flush time drifts by several times within a run). "vsPlainWrite" is the store against the write; "vsPlainRead" shows how much of a
// load is more than reading the bytes.
enum class Yardsticks { write, writeAndRead };

template <typename Operation>
void againstPlainFileCalls(benchmark::State& state, Yardsticks yardsticks, Operation operation)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench-history-XXXXXX");
    const HistoryStore store{dir.filePath("history.json"), kHistoryEntryLimit};
    const QList<HistoryEntry> entries = fullHistory();
    store.save(entries, kNow);
    const QByteArray bytes = HistoryStore::encode(entries);
    const QString plainPath = dir.filePath("plain.json");
    QByteArray buffer(bytes.size(), Qt::Uninitialized);
    Clock::duration storeTime{};
    Clock::duration writeTime{};
    Clock::duration readTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        operation(store, entries);
        const auto stored = Clock::now();
        state.PauseTiming();
        flushFolder(dir.path());
        const auto writeStart = Clock::now();
        plainWriteAndFlush(plainPath, bytes);
        const auto written = Clock::now();
        plainRead(plainPath, buffer);
        const auto read = Clock::now();
        state.ResumeTiming();
        storeTime += stored - start;
        writeTime += written - writeStart;
        readTime += read - written;
    }
    const double store_ = millisecondsPerRun(storeTime, state);
    state.counters["plainWriteMs"] = millisecondsPerRun(writeTime, state);
    state.counters["vsPlainWrite"] = store_ / millisecondsPerRun(writeTime, state);
    if (yardsticks == Yardsticks::writeAndRead) {
        state.counters["plainReadMs"] = millisecondsPerRun(readTime, state);
        state.counters["vsPlainRead"] = store_ / millisecondsPerRun(readTime, state);
    }
}

void historySave(benchmark::State& state)
{
    againstPlainFileCalls(state, Yardsticks::write, [](const HistoryStore& store, const QList<HistoryEntry>& entries) {
        store.save(entries, kNow);
    });
}

void historyLoad(benchmark::State& state)
{
    againstPlainFileCalls(state, Yardsticks::writeAndRead, [](const HistoryStore& store, const QList<HistoryEntry>&) {
        benchmark::DoNotOptimize(store.load());
    });
}

void plainWrite(benchmark::State& state)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench-history-XXXXXX");
    const QByteArray bytes = HistoryStore::encode(fullHistory());
    const QString path = dir.filePath("plain.json");
    for (auto _ : state) {
        plainWriteAndFlush(path, bytes);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}

}  // namespace

BENCHMARK(plainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(historySave)->Unit(benchmark::kMillisecond);
BENCHMARK(historyLoad)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
