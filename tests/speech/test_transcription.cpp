/*
 * Drives WhisperTranscriber against a scripted speech package, from the choice of decoding options
 * and prompt tokens to the cleaned text of a take. Fixture ties the parts together: a load has to
 * succeed before its pipeline is used, replies or gates are then put on that pipeline, and the end
 * of a transcription is awaited by turning the virtual clock. Tests of overlapping work hold it at
 * a gate or a promise, look at the state in between and let it go. The pipeline records its calls,
 * which show what reached the decoder.
 */
#include "speech/WhisperTranscriber.h"

#include "CapturingLogSink.h"
#include "RecordingSpeechPackage.h"
#include "TaskOutcome.h"
#include "VirtualClock.h"

#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Voiced for its whole length: a square wave of amplitude 0.1.
std::vector<float> speech(double seconds)
{
    // The rate is 16000 samples a second, so speech(3) gives 48000 samples. The sign flips at each
    // sample, which leaves no quiet stretch anywhere.
    std::vector<float> samples(size_t(seconds * 16000));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = (i % 2 == 0) ? 0.1f : -0.1f;
    }
    return samples;
}

// One token for each UTF-16 code unit, so a text's length is also its token count. The limits in
// the prompt tests are counted this way.
std::vector<int> codes(const QString& text)
{
    std::vector<int> tokens;
    for (const QChar c : text) {
        tokens.push_back(c.unicode());
    }
    return tokens;
}

// As a list, which a failed comparison prints.
QList<int> listOf(const std::vector<int>& tokens)
{
    return QList<int>(tokens.begin(), tokens.end());
}

// A call without prompt tokens gives an empty list, so a comparison fails and prints both sides
// instead of reading an empty optional.
QList<int> promptOf(const RecordingSpeechPipeline::Call& call)
{
    return listOf(call.options.promptTokens.value_or(std::vector<int>{}));
}

// The order of the members matters: base is made from folder, and transcriber from package, clock
// and base, so each has to be declared after what it needs. Destruction runs the other way, which
// ends the transcriber while the clock, the package and the folder still exist.
struct Fixture {
    QTemporaryDir folder;
    QString base = folder.filePath("huggingface");
    VirtualClock clock;
    RecordingSpeechPackage package;
    WhisperTranscriber transcriber{package, clock, base};
    std::shared_ptr<FakeTokenizer> tokenizer;

    explicit Fixture(bool withTokenizer = false)
    {
        if (withTokenizer) {
            // Left null unless asked for; the script below then hands the pipeline a null
            // tokenizer, which is how the tests get one without any.
            tokenizer = std::make_shared<FakeTokenizer>();
        }
        package.setPipelineScript({.prepare = [tokenizer = tokenizer](RecordingSpeechPipeline& pipeline) {
            // The script holds its own shared pointer to the tokenizer, so a test can still change
            // the tokenizer's encoder or read its encoded texts through the fixture.
            pipeline.setTokenizer(tokenizer);
        }});
        // Two variants, so that a test can switch from one to the other.
        for (const char* model : {"base.en", "small.en"}) {
            RecordingSpeechPackage::writeCompleteVariantFolder(base, WhisperTranscriber::modelRepository,
                                                               QStringLiteral("openai_whisper-") + model);
        }
    }
    // False both when the load fails and when the clock gives up before it ends. The outcome is
    // asked for success only once it is done.
    bool load(const QString& model)
    {
        auto outcome = observe(transcriber.load(model));
        return clock.runUntil([&] { return outcome->done; }) && outcome->succeeded();
    }
    // Call it only after a successful load, since the pointer is not checked. It gives the
    // pipeline loaded now: after a switch of variant the same call refers to another object, so a
    // test that needs the earlier one keeps its own reference.
    RecordingSpeechPipeline& pipeline() { return static_cast<RecordingSpeechPipeline&>(*transcriber.pipeline()); }
    std::shared_ptr<TaskOutcome<QString>> transcribe(std::vector<float> samples, const QString& model,
                                                     const QStringList& vocabulary = {})
    {
        auto outcome = observe(transcriber.transcribe(std::move(samples), model, vocabulary));
        // The result of the wait is not passed on, so callers have to check the outcome with
        // succeeded() or failedWith() before they read its value.
        clock.runUntil([&] { return outcome->done; });
        return outcome;
    }
};

}  // namespace

class TestTranscription : public QObject {
    Q_OBJECT

private slots:
    // Pins the options one by one, so that a changed default in the speech package or in
    // decodingOptions shows up here. A negated optional means that the limit or threshold is
    // unset, which is not the same as zero.
    void decodingOptionsOfATake()
    {
        const std::vector<int> tokens = {11, 12, 13};
        const platform::DecodingOptions o = WhisperTranscriber::decodingOptions("base.en", tokens);
        QVERIFY(!o.verbose);
        QCOMPARE(o.task, platform::DecodingTask::transcribe);
        QCOMPARE(o.language, std::optional<QString>("en"));
        QCOMPARE(o.temperature, 0.0f);
        QCOMPARE(o.temperatureIncrementOnFallback, 0.2f);
        QCOMPARE(o.temperatureFallbackCount, 5);
        QCOMPARE(o.sampleLength, 224);
        QCOMPARE(o.topK, 5);
        QVERIFY(o.usePrefillPrompt);
        QVERIFY(!o.detectLanguage);
        QVERIFY(o.skipSpecialTokens);
        QVERIFY(o.withoutTimestamps);
        QVERIFY(!o.wordTimestamps);
        QVERIFY(!o.maxInitialTimestamp);
        QVERIFY(!o.maxWindowSeek);
        QVERIFY(o.clipTimestamps.empty());
        QCOMPARE(o.windowClipTime, 1.0f);
        // The tokens are handed on as they are, neither cut nor filtered at this point.
        QVERIFY(o.promptTokens == tokens);
        QVERIFY(!o.prefixTokens);
        QVERIFY(!o.suppressBlank);
        QVERIFY(!o.suppressTokens);
        QCOMPARE(o.compressionRatioThreshold, std::optional<float>(2.4f));
        QCOMPARE(o.logProbThreshold, std::optional<float>(-1.0f));
        QCOMPARE(o.firstTokenLogProbThreshold, std::optional<float>(-1.5f));
        QVERIFY(!o.noSpeechThreshold);
        QVERIFY(!o.concurrentWorkerCount);
        QVERIFY(!o.chunkingStrategy);

        // Without a vocabulary the prompt stays unset rather than becoming an empty list, while
        // the language still follows from the model's name.
        const platform::DecodingOptions plain = WhisperTranscriber::decodingOptions("base.en", std::nullopt);
        QVERIFY(!plain.promptTokens);
        QCOMPARE(plain.language, std::optional<QString>("en"));
    }

    // The language is fixed to "en" only if the name ends in exactly ".en". Any other name leaves
    // it unset, as for "tiny.en-x", where the letters are not at the end.
    void languageOnlyForEnglishVariants_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("english");
        QTest::newRow("base.en") << "base.en" << true;
        QTest::newRow("large") << "large-v3-v20240930_626MB" << false;
        QTest::newRow("suffix is case-sensitive") << "base.EN" << false;
        QTest::newRow("en inside the name") << "tiny.en-x" << false;
    }

    void languageOnlyForEnglishVariants()
    {
        QFETCH(QString, model);
        QFETCH(bool, english);
        const auto language = WhisperTranscriber::decodingOptions(model, std::nullopt).language;
        QCOMPARE(language, english ? std::optional<QString>("en") : std::nullopt);
    }

    void promptTokens_data()
    {
        QTest::addColumn<QStringList>("vocabulary");
        QTest::addColumn<QString>("prompt");  // empty: no tokens
        QTest::addColumn<int>("pastTheLength");

        // The prefix " alpha, " has 8 characters, so 215 more make 223 tokens, the longest prompt
        // that is accepted. One more letter makes 224, which is refused.
        const QString fits = QString(223 - 8, u'x');   // " alpha, " + it: 223 tokens
        const QString tooLong = QString(224 - 8, u'y');  // 224 tokens
        QTest::newRow("empty vocabulary") << QStringList{} << "" << 0;
        QTest::newRow("blank words only") << QStringList{" ", "\n\t"} << "" << 0;
        // The prompt starts with a blank, and that blank takes one of the tokens.
        QTest::newRow("one word, trimmed") << QStringList{"  Kubernetes \n"} << " Kubernetes" << 0;
        QTest::newRow("three words") << QStringList{"Anya", "Kib", "QCoro"} << " Anya, Kib, QCoro" << 0;
        QTest::newRow("blank words are skipped") << QStringList{"Anya", "  ", "Kib"} << " Anya, Kib" << 0;
        // A word that does not fit is passed over and the search goes on: "beta" comes later but
        // is short enough to be added after "alpha".
        QTest::newRow("a word reaching 224 tokens is left out")
            << QStringList{"alpha", tooLong, "beta"} << " alpha, beta" << 1;
        QTest::newRow("223 tokens still fit") << QStringList{"alpha", fits} << " alpha, " + fits << 0;
        QTest::newRow("no word fits") << QStringList{QString(300, u'z')} << "" << 1;
        // Of the three entries after the full prompt only "b" and "c" count as left out; the blank
        // one is skipped without being counted.
        QTest::newRow("words after a full prompt") << QStringList{"alpha", fits, "b", " ", "c"} << " alpha, " + fits << 2;
        // The vocabulary has a base letter followed by a combining mark, the expected prompt the
        // single composed letter. Left decomposed, "Zoë" would take four tokens here instead of
        // three.
        QTest::newRow("a letter and its combining mark are one letter")
            << QStringList{"Zoe\u0308", "Cafe\u0301 Noir"} << " Zoë, Café Noir" << 0;
    }

    // The same with a tokenizer that encodes the whole prompt for every word, and with one that
    // encodes only the word and appends its tokens.
    void promptTokens()
    {
        QFETCH(QStringList, vocabulary);
        QFETCH(QString, prompt);
        QFETCH(int, pastTheLength);
        for (const bool appends : {false, true}) {
            // Made before the fixture, so it takes in the log lines of the load and outlives the
            // transcriber.
            ScopedLogCapture log;
            // A new fixture for each kind of tokenizer, so that no prompt kept from the first
            // round can answer the second.
            Fixture f(true);
            f.tokenizer->appends = appends;
            QVERIFY(f.load("base.en"));
            const auto tokens = f.transcriber.promptTokens(vocabulary);
            // An empty prompt in the table stands for no value at all, not for an empty token
            // list.
            if (prompt.isEmpty()) {
                QVERIFY(!tokens);
            } else {
                QVERIFY(tokens);
                QVERIFY(*tokens == codes(prompt));
                // Only the tokenizer that takes whole prompts is given the full text. Its last
                // text being the result also shows that nothing was encoded after the last word
                // that fitted.
                if (!appends) {
                    QCOMPARE(f.tokenizer->encodedTexts().last(), prompt);
                }
            }
            // One line a prompt, whatever is left out.
            const QStringList lines = log->lines().filter(QStringLiteral("left out"));
            // With nothing left out there is no line at all. Otherwise the whole line is compared,
            // so the other three counts must stay 0.
            QCOMPARE(lines, pastTheLength == 0 ? QStringList{}
                                               : QStringList{QStringLiteral(
                                                     "take/default: custom words left out of the prompt: 0 too long "
                                                     "to be a name, 0 cannot be written in the recognizer's "
                                                     "dictionary, 0 with no pronunciation made, %1 past the prompt's "
                                                     "length")
                                                                 .arg(pastTheLength)});
        }
    }

    // Once no word can fit, the words after it are never encoded: a tokenizer that makes a
    // pronunciation for each new word would make them for nothing.
    void wordsPastTheLimitAreNeverEncoded()
    {
        Fixture f(true);
        QVERIFY(f.load("base.en"));
        // One token is left below the limit of 224, but a further word needs a comma, a blank and
        // at least one letter: 222 + 3 = 225. That can be known without encoding "b" or "c".
        const QString nearlyFull = QString(222 - 8, u'x');  // " alpha, " + it: 222 tokens
        const auto tokens = f.transcriber.promptTokens({"alpha", nearlyFull, "b", "c"});
        QVERIFY(tokens && *tokens == codes(" alpha, " + nearlyFull));
        // One encoding for each word that was tried, the second with the whole prompt so far.
        QCOMPARE(f.tokenizer->encodedTexts(), (QStringList{" alpha", " alpha, " + nearlyFull}));
    }

    void promptTokensLeaveOutSpecialTokens()
    {
        Fixture f(true);
        // Surrounds the text with marker tokens, as a tokenizer may do for a complete sequence.
        // They must not get into the prompt, where only the words belong.
        f.tokenizer->encoder = [](const QString& text) {
            std::vector<int> tokens = {50258, 50259};  // markers at and above the threshold
            for (const QChar c : text) {
                tokens.push_back(c.unicode());
            }
            // The lowest marker used here, and it is dropped as well, so the threshold itself
            // counts as special. The code units of " Kib" are all far below it.
            tokens.push_back(50257);
            return tokens;
        };
        QVERIFY(f.load("base.en"));
        const auto tokens = f.transcriber.promptTokens({"Kib"});
        QVERIFY(tokens && *tokens == codes(" Kib"));
    }

    // Both cases give no value instead of failing: first no pipeline is loaded, then one is loaded
    // that has no tokenizer.
    void noPromptTokensWithoutTokenizerOrPipeline()
    {
        Fixture noTokenizer;
        QVERIFY(!noTokenizer.transcriber.promptTokens({"Kib"}));
        QVERIFY(noTokenizer.load("base.en"));
        QVERIFY(!noTokenizer.transcriber.promptTokens({"Kib"}));
    }

    // Making the pronunciations of a long vocabulary takes seconds: a take starts and ends
    // without the main thread waiting for them, and every window still gets the prompt.
    void thePromptIsWorkedOutOffTheMainThread_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("a take decoded as it is recorded") << true;
        QTest::newRow("a transcription after the stop") << false;
    }

    void thePromptIsWorkedOutOffTheMainThread()
    {
        QFETCH(bool, live);
        Fixture f(true);
        QVERIFY(f.load("base.en"));
        // Shared with the encoder, which may outlive a failed test.
        struct Encoding {
            std::promise<void> release;
            // Taken from the promise above, which therefore has to be declared first. Being
            // shared, it lets any number of encodings wait for the one release.
            std::shared_future<void> released = release.get_future().share();
            std::mutex mutex;
            QList<std::thread::id> threads;
            // Counts the encodings that got past the wait. It is atomic because the main thread
            // reads it without the mutex while a worker may be adding to it.
            std::atomic<int> finished{0};
        };
        auto encoding = std::make_shared<Encoding>();
        f.tokenizer->encoder = [encoding](const QString& text) {
            {
                // Held only for the entry in the list. Kept during the wait, it would make other
                // encodings queue up behind this one.
                const std::lock_guard lock(encoding->mutex);
                encoding->threads << std::this_thread::get_id();
            }
            // Bounded, so that a prompt worked out on the main thread fails the test, not hangs it.
            encoding->released.wait_for(std::chrono::seconds(3));
            // Counted after the wait, so before the release the count stays 0 unless someone sat
            // out the three seconds. A prompt encoded on the main thread does just that and is
            // seen as 1 below.
            ++encoding->finished;
            return codes(text);
        };
        // Frees a waiting encoder if the test returns early. A promise can be set only once, so
        // the guard is dismissed before the regular release further down.
        auto releaseOnce = qScopeGuard([encoding] { encoding->release.set_value(); });
        const std::vector<float> take = speech(3);
        // Four words in three seconds is more than one word a second, so the window is not decoded
        // again without the prompt.
        f.pipeline().queueReply({"Send it to Anya"});

        // Checked once the transcription has ended, which must not outlive the fixture.
        int encodedWhenBegun = 0;
        std::shared_ptr<TaskOutcome<QString>> outcome;
        if (live) {
            // The take gets the vocabulary at its start, so its prompt can be worked out while
            // samples still come in.
            std::shared_ptr<WhisperTranscriber::LiveTake> liveTake = f.transcriber.beginLiveTake("base.en", {"Anya"});
            encodedWhenBegun = encoding->finished.load();
            liveTake->append(take);
            outcome = observe(f.transcriber.transcribe(take, "base.en", {"Anya"}, std::move(liveTake)));
        } else {
            outcome = observe(f.transcriber.transcribe(take, "base.en", {"Anya"}));
        }
        const int encodedWhenStarted = encoding->finished.load();
        // The main loop still turns while the prompt is being worked out.
        f.clock.runPending();
        // Has to be false: the encoder is still waiting, and no window may be decoded before its
        // prompt is there.
        const bool doneBeforeThePrompt = outcome->done;
        releaseOnce.dismiss();
        encoding->release.set_value();
        QVERIFY(f.clock.runUntil([&] { return outcome->done; }));
        QCOMPARE(encodedWhenBegun, 0);
        QCOMPARE(encodedWhenStarted, 0);
        QVERIFY(!doneBeforeThePrompt);
        QVERIFY(outcome->succeeded());
        QCOMPARE(*outcome->value, QString("Send it to Anya"));
        // The entries were made on another thread, so the list is read under the same lock.
        const std::lock_guard lock(encoding->mutex);
        QVERIFY(!encoding->threads.isEmpty());
        QVERIFY(!encoding->threads.contains(std::this_thread::get_id()));
        const auto calls = f.pipeline().calls();
        QVERIFY(!calls.isEmpty());
        // A window decoded without waiting for the prompt would show up here with no tokens.
        for (const auto& call : calls) {
            QVERIFY(call.options.promptTokens == codes(" Anya"));
        }
    }

    // Each variant has a word list of its own: the prompt kept from the last take is of no use
    // once another variant is loaded, though the vocabulary is the same.
    void thePromptIsWorkedOutAgainForAnotherVariant_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("a take decoded as it is recorded") << true;
        QTest::newRow("a transcription after the stop") << false;
    }

    void thePromptIsWorkedOutAgainForAnotherVariant()
    {
        QFETCH(bool, live);
        // No tokenizer from the fixture, because the script below replaces its own and gives each
        // pipeline one that depends on the model.
        Fixture f;
        // small.en numbers its tokens from 1000 on.
        const auto tokensOf = [](const QString& model, const QString& text) {
            std::vector<int> tokens = codes(text);
            for (int& token : tokens) {
                // The blank in " Anya" is 32 for base.en and 1032 for small.en, so a prompt kept
                // from the wrong variant cannot pass for the right one.
                token += model == QStringLiteral("small.en") ? 1000 : 0;
            }
            return tokens;
        };
        f.package.setPipelineScript({.prepare = [tokensOf](RecordingSpeechPipeline& pipeline) {
            auto tokenizer = std::make_shared<FakeTokenizer>();
            // The model's name is copied into the encoder while the pipeline is being prepared, so
            // each tokenizer keeps the numbering of its own variant after a switch.
            tokenizer->encoder = [tokensOf, model = pipeline.configuration().model](const QString& text) {
                return tokensOf(model, text);
            };
            pipeline.setTokenizer(std::move(tokenizer));
            pipeline.queueReply({"Send it to Anya"});
        }});
        QVERIFY(f.load("base.en"));
        // Leaves a prompt behind for exactly this vocabulary, the one that must not be used again
        // after the switch.
        QVERIFY(f.transcribe(speech(3), "base.en", {"Anya"})->succeeded());
        QCOMPARE(promptOf(f.pipeline().calls().first()), listOf(codes(" Anya")));

        QVERIFY(f.load("small.en"));
        const std::vector<float> take = speech(3);
        std::shared_ptr<TaskOutcome<QString>> outcome;
        if (live) {
            std::shared_ptr<WhisperTranscriber::LiveTake> liveTake = f.transcriber.beginLiveTake("small.en", {"Anya"});
            QVERIFY(liveTake);
            liveTake->append(take);
            outcome = observe(f.transcriber.transcribe(take, "small.en", {"Anya"}, std::move(liveTake)));
        } else {
            outcome = observe(f.transcriber.transcribe(take, "small.en", {"Anya"}));
        }
        QVERIFY(f.clock.runUntil([&] { return outcome->done; }));
        QVERIFY(outcome->succeeded());
        // These are the calls of the small.en pipeline alone; the base.en take was recorded by the
        // earlier one.
        const auto calls = f.pipeline().calls();
        QVERIFY(!calls.isEmpty());
        for (const auto& call : calls) {
            QCOMPARE(promptOf(call), listOf(tokensOf("small.en", " Anya")));
        }
    }

    // The windows whose ends were known were decoded with the vocabulary of the take's start; a
    // word added before its end leaves every one of them out of the text.
    void aVocabularyChangedDuringATakeLeavesItsEarlyWindowsOut()
    {
        Fixture f(true);
        QVERIFY(f.load("base.en"));
        // A window's words name the prompt it was decoded with, enough of them that no window looks
        // like prompt junk.
        f.pipeline().hook = [](std::span<const float> window, const platform::DecodingOptions& options)
            -> std::vector<platform::TranscriptionResult> {
            // The missing prompt is tested first, since the next comparison reads the optional's
            // value.
            const QString name = !options.promptTokens                     ? QStringLiteral("plain")
                                 : *options.promptTokens == codes(" Anya") ? QStringLiteral("old")
                                                                           : QStringLiteral("new");
            // Whole seconds plus one is always more than one word a second: a window of 25.5 s
            // gives 26 words. So no window is decoded a second time without its prompt, which
            // would make it say "plain".
            return {{QStringList(qsizetype(window.size() / 16000) + 1, name).join(u' ')}};
        };
        const std::vector<float> take = speech(60);
        std::shared_ptr<WhisperTranscriber::LiveTake> live = f.transcriber.beginLiveTake("base.en", {"Anya"});
        QVERIFY(live);
        live->append(take);
        // Two windows end before the take does.
        QTRY_VERIFY_WITH_TIMEOUT(f.pipeline().callCount() >= 2, 20000);
        auto outcome = observe(f.transcriber.transcribe(take, "base.en", {"Anya", "Kib"}, std::move(live)));
        QVERIFY(f.clock.runUntil([&] { return outcome->done; }));
        QVERIFY(outcome->succeeded());
        // Repeated names collapse to one. A single early window left in the text would add "old"
        // to the list and fail the comparison.
        QStringList words = outcome->value->split(u' ');
        words.removeDuplicates();
        QCOMPARE(words, QStringList{"new"});
    }

    // A window is decoded again only if it had prompt tokens, holds at least 2 s of speech and
    // gave fewer than one word a second. The second text is kept when it has more words than the
    // first; with equally many, the first stays.
    void secondDecodingWithoutVocabulary_data()
    {
        QTest::addColumn<bool>("prompted");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");  // empty: no second decoding expected
        QTest::addColumn<QString>("kept");

        QTest::newRow("under 2 s of speech") << true << 1.9 << "" << "" << "";
        // One word in 2.0 s is half a word a second, so there is a second decoding, and its three
        // words win.
        QTest::newRow("2 s and half a word a second") << true << 2.0 << "Kib" << "ship it now" << "ship it now";
        QTest::newRow("exactly one word a second") << true << 4.0 << "one two three four" << ""
                                                   << "one two three four";
        QTest::newRow("as many words again keeps the first") << true << 3.0 << "Kib Kib" << "ship it"
                                                             << "Kib Kib";
        // Words are counted after the cleaning, otherwise the two tags would count as words and
        // could outnumber "hello".
        QTest::newRow("noise tags only count as no words") << true << 3.0 << "[BLANK_AUDIO] (music)" << "hello"
                                                           << "hello";
        QTest::newRow("no prompt tokens: never again") << false << 3.0 << "" << "" << "";
    }

    void secondDecodingWithoutVocabulary()
    {
        QFETCH(bool, prompted);
        QFETCH(double, seconds);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, kept);
        ScopedLogCapture log;
        auto pipeline = std::make_shared<RecordingSpeechPipeline>(platform::PipelineConfiguration{});
        pipeline->queueReply({first});
        // Queued even where no second decoding is expected; the number of calls below shows
        // whether it was asked for.
        pipeline->queueReply({second});
        WhisperTranscriber::WindowDecoding decoding;
        decoding.pipeline = pipeline;
        if (prompted) {
            // The values do not matter here, only that there are some: having tokens is what
            // allows a second decoding.
            decoding.promptTokens = std::vector<int>{1, 2};
        }
        decoding.prompted = WhisperTranscriber::decodingOptions("base.en", decoding.promptTokens);
        decoding.plain = WhisperTranscriber::decodingOptions("base.en", std::nullopt);

        QCOMPARE(WhisperTranscriber::transcribeWindow(decoding, speech(seconds)), kept);
        const auto calls = pipeline->calls();
        // An empty second text in the table means that one call has to be enough.
        QCOMPARE(calls.size(), second.isEmpty() ? 1 : 2);
        QCOMPARE(calls.first().options.promptTokens.has_value(), prompted);
        if (calls.size() == 2) {
            QVERIFY(!calls.last().options.promptTokens);
            // The second decoding gets as many samples as the first and differs in having no
            // prompt.
            QCOMPARE(calls.last().samples.size(), calls.first().samples.size());
            // The line gives the seconds with one decimal and the words of the text that was kept,
            // for instance "speech=2.0s" and "words=3" for "ship it now". The recognized words
            // themselves are not in it.
            QCOMPARE(log->lines(), QStringList{QString("take/default: window speech=%1s looked like prompt junk; "
                                                       "decoded again without vocabulary, words=%2")
                                                   .arg(seconds, 0, 'f', 1)
                                                   .arg(kept.split(' ').size())});
        } else {
            QVERIFY(log->lines().isEmpty());
        }
    }

    void windowFailsWhenTheSecondDecodingFails()
    {
        auto pipeline = std::make_shared<RecordingSpeechPipeline>(platform::PipelineConfiguration{});
        // The prompted decoding gives one word for 3 s of speech, few enough to call for the
        // second one, which then throws. The error has to reach the caller; the first text is not
        // used in its place.
        pipeline->hook = [](std::span<const float>, const platform::DecodingOptions& options)
            -> std::vector<platform::TranscriptionResult> {
            if (!options.promptTokens) {
                throw platform::SpeechPackageError("decoder crashed");
            }
            return {{"Kib"}};
        };
        WhisperTranscriber::WindowDecoding decoding{pipeline, std::vector<int>{1},
                                                    WhisperTranscriber::decodingOptions("base.en", std::vector<int>{1}),
                                                    WhisperTranscriber::decodingOptions("base.en", std::nullopt)};
        QVERIFY_THROWS_EXCEPTION(platform::SpeechPackageError,
                                 WhisperTranscriber::transcribeWindow(decoding, speech(3)));
    }

    // Several results of one decoding become a single text, and markers at the start or end of
    // each piece are gone from it.
    void resultsAreJoinedAndCleaned_data()
    {
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("text");
        QTest::newRow("no results") << QStringList{} << "";
        QTest::newRow("two results") << QStringList{"<|en|> Ship it", " to Anya.<|endoftext|>"} << "Ship it to Anya.";
        QTest::newRow("noise only") << QStringList{"[BLANK_AUDIO]"} << "";
    }

    void resultsAreJoinedAndCleaned()
    {
        QFETCH(QStringList, results);
        QFETCH(QString, text);
        Fixture f;
        QVERIFY(f.load("base.en"));
        f.pipeline().queueReply(results);
        // With no vocabulary there is no prompt and so no second decoding, even for the rows that
        // end up without a word.
        auto outcome = f.transcribe(speech(3), "base.en");
        QVERIFY(outcome->succeeded());
        QCOMPARE(*outcome->value, text);
    }

    void aTakeGoesThroughTheLoadedPipeline()
    {
        ScopedLogCapture log;
        Fixture f(true);
        QVERIFY(f.load("base.en"));
        const std::vector<float> take = speech(5);
        // Five words for 5 s of speech is exactly one word a second, just enough to avoid a second
        // decoding. A shorter sentence would break the count of one call below.
        f.pipeline().queueReply({"Send the draft to Anya"});
        auto outcome = f.transcribe(take, "base.en", {"Anya"});
        QVERIFY(outcome->succeeded());
        QCOMPARE(*outcome->value, QString("Send the draft to Anya"));
        const auto calls = f.pipeline().calls();
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls.first().samples == take);
        QVERIFY(calls.first().options.promptTokens == codes(" Anya"));
        QCOMPARE(calls.first().options.language, std::optional<QString>("en"));
        // What was dictated must not be written to the log.
        QVERIFY(!log->mentions("draft"));
        // The variant was loaded already, so the transcription made no second pipeline.
        QCOMPARE(f.package.pipelineConfigurations().size(), 1);
    }

    void anotherVariantIsLoadedFirstAndStays()
    {
        Fixture f;
        QVERIFY(f.load("base.en"));
        // Set after the first load, so the reply goes to the pipeline of small.en and not to the
        // one already there.
        f.package.setPipelineScript({.prepare = [](RecordingSpeechPipeline& pipeline) {
            pipeline.queueReply({"from small"});
        }});
        auto outcome = f.transcribe(speech(3), "small.en");
        QVERIFY(outcome->succeeded());
        QCOMPARE(*outcome->value, QString("from small"));
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("small.en"));
        QCOMPARE(f.package.pipelineConfigurations().size(), 2);

        // Now small.en is the loaded variant, and the count of configurations stays at 2.
        auto again = f.transcribe(speech(3), "small.en");
        QVERIFY(again->succeeded());
        QCOMPARE(f.package.pipelineConfigurations().size(), 2);
    }

    void aFailedLoadEndsTheTranscription()
    {
        Fixture f;
        QVERIFY(f.load("base.en"));
        f.package.setPipelineScript({.error = "cannot read AudioEncoder.mlmodelc"});
        auto outcome = f.transcribe(speech(3), "small.en");
        QVERIFY(outcome->failedWith<platform::SpeechPackageError>());
        // The pipeline that was there is given up only once its successor has loaded, so a failed
        // switch leaves base.en in use.
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("base.en"));
    }

    void aPackageErrorEndsTheTranscription()
    {
        Fixture f;
        QVERIFY(f.load("base.en"));
        // Set on the loaded pipeline, so the decoding fails and not the load. The error keeps its
        // type and its text on the way to the caller.
        f.pipeline().error = "out of memory";
        auto outcome = f.transcribe(speech(3), "base.en");
        QVERIFY(outcome->failedWith<platform::SpeechPackageError>());
        QCOMPARE(outcome->errorText(), QString("out of memory"));
    }

    // A model download takes minutes; on a machine with few cores it must not keep a take or a
    // load waiting for a free worker.
    void aRunningDownloadHoldsUpNeitherLoadNorTake()
    {
        struct OneWorker {
            // Read before the constructor body changes it, since members are initialized first.
            // The destructor puts it back, because the global pool is shared with the tests that
            // follow.
            int previous = QThreadPool::globalInstance()->maxThreadCount();
            OneWorker() { QThreadPool::globalInstance()->setMaxThreadCount(1); }
            ~OneWorker() { QThreadPool::globalInstance()->setMaxThreadCount(previous); }
        } oneWorker;
        Fixture f;
        auto downloading = std::make_shared<TestGate>();
        f.package.setDownloadScript({.gate = downloading});
        auto download = observe(f.transcriber.download("tiny.en"));
        // Whatever fails below, the download ends before the fixture goes.
        const auto finishDownload = qScopeGuard([&] {
            downloading->open();
            f.clock.runUntil([&] { return download->done; });
        });
        // The download has to be under way and stuck at its gate before the load starts, or the
        // two would not overlap at all.
        QVERIFY(downloading->waitUntilReached());

        QVERIFY(f.load("base.en"));
        f.pipeline().queueReply({"still on time"});
        auto take = f.transcribe(speech(3), "base.en");
        QVERIFY(take->succeeded());
        QCOMPARE(*take->value, QString("still on time"));
        // The download is still held, so the load and the take cannot have waited for it.
        QVERIFY(!download->done);

        downloading->open();
        QVERIFY(f.clock.runUntil([&] { return download->done; }));
        QVERIFY(download->succeeded());
        // Being held up did no harm to the download: its model can be found on disk afterwards.
        QVERIFY(WhisperTranscriber::findLocalModelFolder(f.base, "tiny.en"));
    }

    // What the pipeline makes to decode windows side by side is held while a transcription runs
    // and while a take is decoded as it is recorded, and let go once the text is there.
    void windowDecodersAreHeldForTheWorkAndNoLonger()
    {
        Fixture f;
        QVERIFY(f.load("base.en"));
        RecordingSpeechPipeline& pipeline = f.pipeline();
        // Loading alone holds nothing.
        QCOMPARE(pipeline.windowDecoderHolds(), 0);
        auto gate = std::make_shared<TestGate>();
        pipeline.gate = gate;
        auto outcome = observe(f.transcriber.transcribe(speech(3), "base.en", {}));
        // The decoding now stands at the gate, so the count is read while the work is certainly
        // going on.
        QVERIFY(gate->waitUntilReached());
        QCOMPARE(pipeline.windowDecoderHolds(), 1);
        gate->open();
        QVERIFY(f.clock.runUntil([&] { return outcome->done; }));
        QVERIFY(outcome->succeeded());
        QCOMPARE(pipeline.windowDecoderHolds(), 0);

        std::shared_ptr<WhisperTranscriber::LiveTake> live = f.transcriber.beginLiveTake("base.en", {});
        QVERIFY(live);
        // Held from the start of the take, before a single sample has been appended.
        QCOMPARE(pipeline.windowDecoderHolds(), 1);
        const std::vector<float> take = speech(3);
        live->append(take);
        // The live take is moved into the transcription, so this test keeps no pointer that could
        // prolong the hold.
        auto taken = observe(f.transcriber.transcribe(take, "base.en", {}, std::move(live)));
        QVERIFY(f.clock.runUntil([&] { return taken->done; }));
        QVERIFY(taken->succeeded());
        QCOMPARE(pipeline.windowDecoderHolds(), 0);

        // A take dropped before its end lets go too.
        live = f.transcriber.beginLiveTake("base.en", {});
        QCOMPARE(pipeline.windowDecoderHolds(), 1);
        // Drops the test's pointer without a transcription, as when a recording is thrown away.
        // The hold ends at once, with no turn of the clock needed.
        live.reset();
        QCOMPARE(pipeline.windowDecoderHolds(), 0);
    }

    void aLoadDuringATranscriptionDoesNotAffectIt()
    {
        Fixture f;
        QVERIFY(f.load("base.en"));
        auto gate = std::make_shared<TestGate>();
        // Taken before the second load, after which f.pipeline() gives the one of small.en.
        RecordingSpeechPipeline& first = f.pipeline();
        first.gate = gate;
        first.queueReply({"said with base"});
        auto outcome = observe(f.transcriber.transcribe(speech(3), "base.en", {}));
        // Makes sure that the decoding has begun with base.en before the variant is switched.
        QVERIFY(gate->waitUntilReached());
        QVERIFY(f.load("small.en"));
        gate->open();
        QVERIFY(f.clock.runUntil([&] { return outcome->done; }));
        QCOMPARE(*outcome->value, QString("said with base"));
        QCOMPARE(first.callCount(), 1);
        // The new pipeline was asked for nothing: the running transcription stayed with the one it
        // had started on.
        QCOMPARE(f.pipeline().callCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTranscription)
#include "test_transcription.moc"
