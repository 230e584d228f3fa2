/*
 * Shows that decoding chunks while a take is still being recorded gives the same transcript as one
 * pass after the stop. The decoder is replaced by namingWindow, whose streams answer with a text
 * derived from the samples fed, so a difference in how the audio was split shows up as different
 * text. The tests append a take in small buffers and then either ask standardChunks for the early
 * work or drop the object. Counters shared by the streams show how often decoding started and
 * whether it ended.
 */
#include "speech/LiveTakeTranscription.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <random>

using LongTakeTranscription::ChunkDecoders;
using LongTakeTranscription::ChunkSettings;

namespace {

constexpr int rate = 16000;

// Speech with pauses at uneven places, and no two stretches alike.
std::vector<float> speechWithPauses(double seconds, unsigned seed)
{
    // The seed is fixed, so a row gets the same take on each run. About one stretch in three is a
    // pause of 0.2 to 1.1 s, the others noise of 0.5 to 4.4 s; the last one overshoots and is cut
    // off by the resize.
    std::vector<float> take;
    std::mt19937 random(seed);
    while (take.size() < size_t(seconds * rate)) {
        const bool pause = random() % 3 == 0;
        const size_t length = size_t((pause ? 0.2 + (random() % 10) * 0.1 : 0.5 + (random() % 40) * 0.1) * rate);
        for (size_t i = 0; i < length; ++i) {
            take.push_back(pause ? 0.0f : float(int(random() % 2001) - 1000) / 10000.0f);
        }
    }
    take.resize(size_t(seconds * rate));
    return take;
}

// A window's "text" names exactly the samples it was given, so that two texts are equal only
// when the windows were.
QString nameOf(std::span<const float> samples)
{
    // Each sample's bits are mixed in by xor and multiplication, so order counts as well as value;
    // the unsigned overflow wraps and is well defined.
    quint64 hash = 1469598103934665603ull;
    for (const float sample : samples) {
        quint32 bits = 0;
        std::memcpy(&bits, &sample, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    // Two words a second, so that the pass takes the words for enough speech.
    return QStringLiteral("window%1 of%2").arg(hash, 0, 36).arg(samples.size()) +
           QStringLiteral(" word").repeated(int(samples.size() / 8000));
}

struct Counters {
    std::atomic<int> streamsAlive{0};
    std::atomic<int> streamsStarted{0};
};

// The stream keeps a plain reference and its destructor still writes to the counters, so something
// else must keep them alive; in namingWindow both callables hold the shared_ptr.
class NamingStream final : public platform::SpeechStream {
public:
    explicit NamingStream(Counters& counters) : counters_(counters)
    {
        ++counters_.streamsAlive;
        ++counters_.streamsStarted;
    }
    ~NamingStream() override { --counters_.streamsAlive; }
    void feed(std::span<const float> samples) override { fed_.insert(fed_.end(), samples.begin(), samples.end()); }
    std::vector<platform::TranscriptionResult> finish() override { return {{nameOf(fed_)}}; }

private:
    Counters& counters_;
    std::vector<float> fed_;
};

LiveTakeTranscription::Window namingWindow(const std::shared_ptr<Counters>& counters)
{
    LiveTakeTranscription::Window window;
    window.startFirst = [counters] { return std::make_unique<NamingStream>(*counters); };
    window.finish = [counters](std::span<const float> chunk, std::vector<platform::TranscriptionResult> first,
                               const platform::CancelFlag&) {
        // The first decoding must have been given exactly the chunk.
        const QString text = first.front().text == nameOf(chunk) ? first.front().text : QStringLiteral("wrong");
        return LongTakeTranscription::WindowText{text, {}};
    };
    return window;
}

void appendInBuffers(LiveTakeTranscription& live, const std::vector<float>& take)
{
    // 1024 samples are 64 ms. A 5 s take of 80000 samples ends with a shorter buffer of 128.
    for (size_t at = 0; at < take.size(); at += 1024) {
        live.append(std::span<const float>(take).subspan(at, std::min<size_t>(1024, take.size() - at)));
    }
}

}  // namespace

class TestLiveTake : public QObject {
    Q_OBJECT

private slots:
    // Whatever was decoded while the take was recorded, the take's transcript is the one of the
    // standard pass run after the stop.
    void transcriptIsThatOfThePassAfterTheStop_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::newRow("5 s, one chunk") << 5.0;
        QTest::newRow("26 s, one chunk") << 26.0;
        QTest::newRow("30 s, two chunks") << 30.0;
        QTest::newRow("130 s, several chunks") << 130.0;
    }

    void transcriptIsThatOfThePassAfterTheStop()
    {
        QFETCH(double, seconds);
        const std::vector<float> take = speechWithPauses(seconds, unsigned(seconds));
        auto counters = std::make_shared<Counters>();
        const LiveTakeTranscription::Window window = namingWindow(counters);

        const LongTakeTranscription::Result afterStop =
            LongTakeTranscription::transcribe(take, rate, [&window](std::span<const float> chunk) {
                return LiveTakeTranscription::decodeWhole(window, chunk, platform::CancelFlag()).text;
            });

        LiveTakeTranscription live(window, rate, 3);
        appendInBuffers(live, take);
        std::unique_ptr<LongTakeTranscription::ChunkDecoder> early = live.standardChunks(take);
        QVERIFY(early);
        // Moves the early decoder out, so it can serve one pass only; a retry would get a null
        // pointer. That is why the takes must be ones whose first pass is accepted, which the
        // check of afterStop.retried confirms.
        const ChunkDecoders decoders = [&](const QString&, const ChunkSettings&) { return std::move(early); };
        const LongTakeTranscription::Result transcribed = LongTakeTranscription::transcribe(take, rate, decoders);
        QVERIFY(!afterStop.retried);
        QCOMPARE(transcribed.text, afterStop.text);
        QCOMPARE(transcribed.chunks, afterStop.chunks);
        QVERIFY(!transcribed.text.contains(QStringLiteral("wrong")));
        // No stream was fed audio that a later cut gave to the next chunk: each chunk was
        // decoded once.
        QCOMPARE(counters->streamsStarted.load() - int(afterStop.chunks), transcribed.chunks);
    }

    void takeThatIsNotWhatWasAppendedIsDecodedAfresh()
    {
        const std::vector<float> take = speechWithPauses(3, 1);
        LiveTakeTranscription live(namingWindow(std::make_shared<Counters>()), rate, 2);
        appendInBuffers(live, take);
        // One sample more than was appended, and other values too; a null result means that no
        // early decoding is handed over for a different take.
        const std::vector<float> longer(take.size() + 1, 0.1f);
        QVERIFY(!live.standardChunks(longer));
    }

    // A cancelled take leaves nothing decoding behind.
    void droppedTakeStopsItsDecoding()
    {
        auto counters = std::make_shared<Counters>();
        {
            LiveTakeTranscription live(namingWindow(counters), rate, 2);
            appendInBuffers(live, speechWithPauses(70, 2));
            // Waits until a stream exists, since otherwise the check after the scope could pass
            // without any decoding having begun.
            QVERIFY(QTest::qWaitFor([&] { return counters->streamsAlive.load() > 0; }, 10'000));
        }
        // A use_count() of 1 means that just this test's pointer is left, so the window's copies
        // are gone as well as the streams. The wait leaves decoding up to 10 s to wind down.
        QVERIFY(QTest::qWaitFor([&] { return counters->streamsAlive.load() == 0 && counters.use_count() == 1; },
                                10'000));
    }
};

QTEST_GUILESS_MAIN(TestLiveTake)
#include "test_live_take.moc"
