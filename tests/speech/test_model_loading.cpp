/*
 * Drives WhisperTranscriber through loads, downloads and time limits against a scripted package
 * and a clock the tests move by hand, so that slow, failing and overlapping operations can be
 * replayed in a fixed order. A test builds a Fixture, scripts the package, wraps the returned task
 * with observe and pumps the clock until the outcome is done. It then compares the callbacks that
 * came in, the requests the package recorded and the model the transcriber holds. Scripts have to
 * be set before the load they are meant for, and gates hold an operation at a known point while
 * the test moves time or starts a second one.
 */
#include "speech/WhisperTranscriber.h"

#include "RecordingSpeechPackage.h"
#include "TaskOutcome.h"
#include "VirtualClock.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

// Phase and progress reports in the order they came, from whichever thread.
class Reports {
public:
    // The callback keeps a bare pointer to this object, so the Reports must live until the load it
    // was given to has ended. A phase other than the first two lands in the list as "warmingUp",
    // which makes it stand out in a comparison.
    WhisperTranscriber::PhaseCallback phase()
    {
        return [this](ModelLoadPhase phase) {
            add(phase == ModelLoadPhase::downloading ? "downloading"
                : phase == ModelLoadPhase::loading   ? "loading"
                                                     : "warmingUp");
        };
    }
    // Fractions go into the same list as the phases, so one comparison checks their order against
    // each other. QString::number drops trailing zeros: 0.25 becomes "0.25" and 1.0 becomes "1".
    WhisperTranscriber::ProgressCallback progress()
    {
        return [this](double fraction) { add(QString::number(fraction)); };
    }
    QStringList list() const
    {
        // The list is copied under the lock, so the caller compares a snapshot even if a report is
        // being added on another thread.
        std::lock_guard lock(mutex_);
        return list_;
    }

private:
    void add(const QString& report)
    {
        std::lock_guard lock(mutex_);
        list_ << report;
    }
    // Mutable because list() is const and still has to lock.
    mutable std::mutex mutex_;
    QStringList list_;
};

// The order of the members matters. The path in base needs folder, and transcriber is built from
// package, clock and base, so it comes last; it is then also destroyed first, while the things it
// was given still exist.
struct Fixture {
    QTemporaryDir folder;
    // This only forms a path and creates nothing on disk, which modelsFolderIsCreatedByALoad
    // depends on.
    QString base = folder.filePath("huggingface");
    VirtualClock clock;
    RecordingSpeechPackage package;
    WhisperTranscriber transcriber{package, clock, base};

    // Puts a variant in place without a download. The short name gets its prefix here, so
    // "base.en" becomes "openai_whisper-base.en" under the models folder, and the transcriber is
    // still asked for "base.en".
    void putOnDisk(const QString& model)
    {
        RecordingSpeechPackage::writeCompleteVariantFolder(base, WhisperTranscriber::modelRepository,
                                                           "openai_whisper-" + model);
    }
    // False means the clock stopped waiting before the task ended, so the outcome should be
    // inspected only after this has been verified.
    template <typename T>
    bool finish(const std::shared_ptr<TaskOutcome<T>>& outcome)
    {
        return clock.runUntil([&] { return outcome->done; });
    }
    // Gives false both for a load that never ended and for one that ended with an error. The
    // outcome is read only once it is done.
    bool loadNow(const QString& model)
    {
        auto outcome = observe(transcriber.load(model));
        return finish(outcome) && outcome->succeeded();
    }
};

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name.
class TestModelLoading : public QObject {
    Q_OBJECT

private slots:
    void loadFromDisk()
    {
        Fixture f;
        f.putOnDisk("base.en");
        Reports reports;
        auto outcome = observe(f.transcriber.load("base.en", reports.progress(), reports.phase()));
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->succeeded());
        // The opening phase is reported twice, here as in a load that downloads. No fraction
        // appears, because nothing was fetched.
        QCOMPARE(reports.list(), (QStringList{"loading", "loading"}));
        QVERIFY(f.package.downloadRequests().isEmpty());
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("base.en"));
        QCOMPARE(f.package.pipelines().size(), 1);
        // Compares pointers, not contents: the transcriber must hand out the very pipeline the
        // package created.
        QCOMPARE(f.transcriber.pipeline(), std::shared_ptr<platform::SpeechPipeline>(f.package.pipelines().first()));

        // The pipeline is to be built from a folder that has already been found, so download is
        // off and repository, token and endpoint stay unset. The tokenizer folder is the models
        // base, not the variant's own folder.
        const platform::PipelineConfiguration c = f.package.pipelineConfigurations().first();
        QCOMPARE(c.model, QString("base.en"));
        QCOMPARE(c.downloadBase, f.base);
        QCOMPARE(c.modelFolder, *WhisperTranscriber::findLocalModelFolder(f.base, "base.en"));
        QCOMPARE(c.tokenizerFolder, f.base);
        QVERIFY(!c.modelRepository && !c.modelToken && !c.modelEndpoint);
        QVERIFY(!c.verbose);
        QCOMPARE(c.logLevel, platform::PackageLogLevel::error);
        QVERIFY(!c.prewarm);
        QVERIFY(c.load);
        QVERIFY(!c.download);
        QVERIFY(!c.useBackgroundDownloadSession);
    }

    void loadDownloadsFirst()
    {
        Fixture f;
        f.package.setDownloadScript({.progress = {0.25, 1.0}});
        Reports reports;
        auto outcome = observe(f.transcriber.load("small.en", reports.progress(), reports.phase()));
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->succeeded());
        // The fractions must fall between the second "downloading" and "loading", so progress
        // belongs to the download and ends before the pipeline is created.
        QCOMPARE(reports.list(), (QStringList{"downloading", "downloading", "0.25", "1", "loading"}));

        QCOMPARE(f.package.downloadRequests().size(), 1);
        const platform::DownloadRequest r = f.package.downloadRequests().first();
        QCOMPARE(r.variant, QString("small.en"));
        QCOMPARE(r.downloadBase, f.base);
        QCOMPARE(r.repository, WhisperTranscriber::modelRepository);
        QVERIFY(!r.useBackgroundSession);
        QVERIFY(!r.accessToken && !r.endpoint);

        // The folder is looked up again after the download, and the pipeline must have been
        // pointed at exactly that one.
        const std::optional<QString> folder = WhisperTranscriber::findLocalModelFolder(f.base, "small.en");
        QVERIFY(folder);
        QCOMPARE(f.package.pipelineConfigurations().first().modelFolder, *folder);
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("small.en"));
    }

    // Of six fractions three get through: -0.2 is raised to 0, 0.5 passes and 1.3 is lowered to 1.
    // Infinity is dropped like NaN and not clamped to an end of the range, otherwise the list
    // would hold further entries.
    void progressIsClampedAndNonFiniteDropped()
    {
        Fixture f;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        f.package.setDownloadScript({.progress = {-0.2, 0.5, 1.3, nan, inf, -inf}});
        Reports reports;
        // No phase callback is given, so the list holds fractions alone.
        auto outcome = observe(f.transcriber.load("tiny.en", reports.progress()));
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->succeeded());
        QCOMPARE(reports.list(), (QStringList{"0", "0.5", "1"}));

        // Without callbacks nothing is reported, and nothing breaks.
        Fixture quiet;
        quiet.package.setDownloadScript({.progress = {0.5}});
        QVERIFY(quiet.loadNow("tiny.en"));
    }

    // The download is scripted to fail, so the folder must appear even when the load as a whole
    // does not succeed. Only the end of the load is awaited; its error is not the subject here.
    void modelsFolderIsCreatedByALoad()
    {
        Fixture f;
        QVERIFY(!QFileInfo::exists(f.base));
        f.package.setDownloadScript({.error = "offline"});
        auto outcome = observe(f.transcriber.load("base.en"));
        QVERIFY(f.finish(outcome));
        QVERIFY(QFileInfo(f.base).isDir());
    }

    void packageErrorsPassUnchanged_data()
    {
        // The column onDisk selects the step that fails: a missing variant reaches the download,
        // while one already present goes on to the creation of the pipeline.
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QString>("message");
        QTest::newRow("download fails") << false << "The model hub could not be reached.";
        QTest::newRow("pipeline creation fails") << true << "AudioEncoder.mlmodelc could not be loaded.";
    }

    void packageErrorsPassUnchanged()
    {
        QFETCH(bool, onDisk);
        QFETCH(QString, message);
        Fixture f;
        // A first model is loaded so that the failing load has something it could wrongly replace.
        // The failure script is set only afterwards, or it could hit this load as well.
        f.putOnDisk("tiny.en");
        QVERIFY(f.loadNow("tiny.en"));
        const auto previous = f.transcriber.pipeline();
        if (onDisk) {
            f.putOnDisk("base.en");
            f.package.setPipelineScript({.error = message});
        } else {
            f.package.setDownloadScript({.error = message});
        }
        auto outcome = observe(f.transcriber.load("base.en"));
        QVERIFY(f.finish(outcome));
        // Type and text both have to arrive as the package raised them, and the earlier model and
        // its pipeline must still be in place.
        QVERIFY(outcome->failedWith<platform::SpeechPackageError>());
        QCOMPARE(outcome->errorText(), message);
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("tiny.en"));
        QCOMPARE(f.transcriber.pipeline(), previous);
    }

    // The first load is held inside pipeline creation while the second runs to its end. When the
    // first is let go, its late pipeline must be discarded and its task must end as cancelled,
    // leaving tiny.en loaded.
    void laterLoadSupersedesEarlierOne()
    {
        Fixture f;
        f.putOnDisk("base.en");
        f.putOnDisk("tiny.en");
        auto firstCreation = std::make_shared<TestGate>();
        // The same script serves both loads, so the hook looks at the model name. If tiny.en
        // waited at the gate too, the second load could not finish before the gate is opened.
        f.package.setPipelineScript({.prepare = [firstCreation](RecordingSpeechPipeline& pipeline) {
            if (pipeline.configuration().model == "base.en") {
                firstCreation->pass();
            }
        }});
        auto first = observe(f.transcriber.load("base.en"));
        // Makes sure the first load is really inside creation before it is superseded; otherwise
        // the test might cover a load cancelled earlier on its way.
        QVERIFY(firstCreation->waitUntilReached());
        auto second = observe(f.transcriber.load("tiny.en"));
        QVERIFY(f.finish(second));
        QVERIFY(second->succeeded());
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("tiny.en"));

        firstCreation->open();
        QVERIFY(f.finish(first));
        QVERIFY(first->failedWith<platform::CancellationError>());
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("tiny.en"));
        QCOMPARE(f.transcriber.pipeline()->tokenizer(), nullptr);
        // Both loads count, including the superseded one. Plain downloads do not, as downloadOnly
        // checks.
        QCOMPARE(f.transcriber.loadID(), 2);
        QCOMPARE(static_cast<RecordingSpeechPipeline&>(*f.transcriber.pipeline()).configuration().model,
                 QString("tiny.en"));
    }

    void timeLimitEndsASlowLoadOnceTheOperationHasEnded_data()
    {
        QTest::addColumn<bool>("slowDownload");
        QTest::newRow("pipeline creation hangs") << false;
        QTest::newRow("download hangs") << true;
    }

    // The two steps of the clock bracket the limit: at 239.9 the load must still be running, at
    // 240.1 it must be over. Whichever step hangs, the model loaded before has to survive.
    void timeLimitEndsASlowLoadOnceTheOperationHasEnded()
    {
        QFETCH(bool, slowDownload);
        Fixture f;
        f.putOnDisk("tiny.en");
        QVERIFY(f.loadNow("tiny.en"));
        const auto previous = f.transcriber.pipeline();

        auto gate = std::make_shared<TestGate>();
        if (slowDownload) {
            f.package.setDownloadScript({.gate = gate});
        } else {
            f.putOnDisk("base.en");
            f.package.setPipelineScript({.gate = gate});
        }
        auto outcome = observe(f.transcriber.load("base.en"));
        // Time is moved only once the slow step is under way, so the limit is tested against a
        // running operation.
        QVERIFY(gate->waitUntilReached());
        f.clock.advance(239.9);
        // Lets everything already due at 239.9 run, so the check below cannot pass merely because
        // an early timeout was still waiting its turn.
        f.clock.runPending();
        QVERIFY(!outcome->done);
        f.clock.advance(0.2);
        if (!slowDownload) {
            // Creation cannot be abandoned: the error waits for it to return.
            QVERIFY(!f.clock.runUntil([&] { return outcome->done; }, 0.2));
            gate->open();
        }
        // In the download case the gate is never opened, so the load can end only because the
        // cancel reaches the waiting download. In the other case the gate has just been opened.
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->failedWith<KibError>());
        QCOMPARE(outcome->errorText(), KibError::modelLoadTimedOut().errorDescription());
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("tiny.en"));
        QCOMPARE(f.transcriber.pipeline(), previous);
        if (slowDownload) {
            QCOMPARE(f.package.downloadsCancelled(), QList<bool>{true});
            QCOMPARE(f.package.pipelineConfigurations().size(), 1);  // only tiny.en's
        }
    }

    // Two downloads wait at one gate, one started by download() and one by load(). After 240 only
    // the load may fail; the other download has to stay untouched and finish once the gate opens.
    void timeLimitCancelsOnlyTheLoadsOwnDownload()
    {
        Fixture f;
        auto gate = std::make_shared<TestGate>();
        f.package.setDownloadScript({.gate = gate});
        auto library = observe(f.transcriber.download("small.en"));
        // The arrivals are awaited one at a time, which fixes the order of the requests: small.en
        // first, base.en second.
        QVERIFY(gate->waitUntilReached(1));
        auto load = observe(f.transcriber.load("base.en"));
        QVERIFY(gate->waitUntilReached(2));
        f.clock.advance(240);
        QVERIFY(f.finish(load));
        QVERIFY(load->failedWith<KibError>());
        QVERIFY(!library->done);

        gate->open();
        QVERIFY(f.finish(library));
        QVERIFY(library->succeeded());
        QCOMPARE(f.package.downloadRequests().first().variant, QString("small.en"));
        // The flags follow the order of the requests and not of the endings: the load's download
        // ended first, yet it is the second entry.
        QCOMPARE(f.package.downloadsCancelled(), (QList<bool>{false, true}));
        QVERIFY(WhisperTranscriber::findLocalModelFolder(f.base, "small.en"));
        QVERIFY(!f.transcriber.loadedModel());
    }

    void downloadFinishingAfterTheLimitCreatesNoPipeline()
    {
        Fixture f;
        // A download that does not notice the cancel and returns normally, late.
        auto late = std::make_shared<TestGate>();
        // Here pass() gets no cancel flag, unlike in timeLimitOfNoTimeAtAll, so the wait goes on
        // after the cancel. The hook then writes a complete variant and returns its folder like
        // any successful download.
        f.package.setDownloadScript({.hook = [late](const platform::DownloadRequest& request) {
            late->pass();
            return RecordingSpeechPackage::writeCompleteVariantFolder(request.downloadBase, request.repository,
                                                                      "openai_whisper-" + request.variant);
        }});
        Reports reports;
        auto outcome = observe(f.transcriber.load("base.en", {}, reports.phase()));
        QVERIFY(late->waitUntilReached());
        f.clock.advance(240);
        // Opened only after the limit has passed, so the download's success comes too late.
        late->open();
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->failedWith<KibError>());
        // Although the variant is now complete on disk, the load must stop there: no pipeline is
        // requested and no "loading" phase is reported.
        QVERIFY(f.package.pipelineConfigurations().isEmpty());
        QCOMPARE(reports.list(), (QStringList{"downloading", "downloading"}));
        QVERIFY(!f.transcriber.loadedModel());
    }

    // A negative limit counts as already used up, so the task fails without the test advancing the
    // clock. The gate is never opened, and the operation returns only because it passes its cancel
    // flag to the wait.
    void timeLimitOfNoTimeAtAll()
    {
        Fixture f;
        auto gate = std::make_shared<TestGate>();
        auto outcome = observe(f.transcriber.withTimeout(-5, [gate](const platform::CancelFlag& cancel) {
            gate->pass(&cancel);
            return std::shared_ptr<platform::SpeechPipeline>();
        }));
        f.clock.runPending();
        QVERIFY(f.finish(outcome));
        QVERIFY(outcome->failedWith<KibError>());
    }

    // Runs download() beside a loaded model in three ways: variant missing, variant present and
    // package failing. Progress is clamped as it is for a load, so 1.7 arrives as "1".
    void downloadOnly()
    {
        Fixture f;
        f.putOnDisk("base.en");
        QVERIFY(f.loadNow("base.en"));
        const auto loaded = f.transcriber.pipeline();

        Reports reports;
        f.package.setDownloadScript({.progress = {0.5, 1.7}});
        auto missing = observe(f.transcriber.download("small.en", reports.progress()));
        QVERIFY(f.finish(missing));
        QVERIFY(missing->succeeded());
        QCOMPARE(reports.list(), (QStringList{"0.5", "1"}));
        QCOMPARE(f.package.downloadRequests().size(), 1);
        QCOMPARE(f.package.downloadRequests().first().variant, QString("small.en"));
        QCOMPARE(f.package.downloadRequests().first().repository, WhisperTranscriber::modelRepository);
        QVERIFY(WhisperTranscriber::findLocalModelFolder(f.base, "small.en"));

        // The variant is on disk by now, so the call succeeds without a second request, and the
        // two earlier reports stay the only ones.
        auto present = observe(f.transcriber.download("small.en", reports.progress()));
        QVERIFY(f.finish(present));
        QVERIFY(present->succeeded());
        QCOMPARE(f.package.downloadRequests().size(), 1);
        QCOMPARE(reports.list().size(), 2);

        // Downloading loads nothing and leaves the loaded pipeline alone.
        QCOMPARE(f.package.pipelineConfigurations().size(), 1);
        QCOMPARE(f.transcriber.pipeline(), loaded);
        QCOMPARE(f.transcriber.loadedModel(), std::optional<QString>("base.en"));
        QCOMPARE(f.transcriber.loadID(), 1);

        // A variant that is not on disk is needed here, since one already present would succeed
        // without reaching the scripted error.
        f.package.setDownloadScript({.error = "disk full"});
        auto failing = observe(f.transcriber.download("large-v3-v20240930_626MB"));
        QVERIFY(f.finish(failing));
        QCOMPARE(failing->errorText(), QString("disk full"));
    }
};

// The test runs without a GUI application. The moc include after it is required because a class
// with Q_OBJECT is defined in a .cpp file, and its name has to follow the name of this file.
QTEST_GUILESS_MAIN(TestModelLoading)
#include "test_model_loading.moc"
