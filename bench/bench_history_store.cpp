// Saving and loading a full history (500 entries) next to the floor set by the disk: the
// same bytes written and flushed with plain file calls. The "vsPlainWrite" counter is the
// ratio of the store's time to that floor, measured in the same run.

#include "dictation/HistoryStore.h"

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

double secondsPerPlainWrite(const QString& path, const QByteArray& bytes)
{
    constexpr int rounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        plainWriteAndFlush(path, bytes);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

using Clock = std::chrono::steady_clock;

void reportAgainstPlainWrite(benchmark::State& state, const QString& folder, const QByteArray& bytes,
                             Clock::duration storeTime)
{
    const double plain = secondsPerPlainWrite(QDir(folder).filePath("plain.json"), bytes);
    const double store = std::chrono::duration<double>(storeTime).count() / double(state.iterations());
    state.counters["plainWriteMs"] = plain * 1000;
    state.counters["vsPlainWrite"] = store / plain;
}

// Times each run of the store's operation on a full history, then compares it with the floor.
template <typename Operation>
void againstPlainWrite(benchmark::State& state, Operation operation)
{
    QTemporaryDir dir(QDir::currentPath() + "/bench-history-XXXXXX");
    const HistoryStore store{dir.filePath("history.json"), kHistoryEntryLimit};
    const QList<HistoryEntry> entries = fullHistory();
    store.save(entries, kNow);
    Clock::duration spent{};
    for (auto _ : state) {
        const auto start = Clock::now();
        operation(store, entries);
        spent += Clock::now() - start;
    }
    reportAgainstPlainWrite(state, dir.path(), HistoryStore::encode(entries), spent);
}

void historySave(benchmark::State& state)
{
    againstPlainWrite(state, [](const HistoryStore& store, const QList<HistoryEntry>& entries) {
        store.save(entries, kNow);
    });
}

void historyLoad(benchmark::State& state)
{
    againstPlainWrite(state, [](const HistoryStore& store, const QList<HistoryEntry>&) {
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
