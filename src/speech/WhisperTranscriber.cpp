/*
 * Loads and downloads speech models without blocking the thread that asks. A load looks for the
 * model on disk, then hands the slow package calls to a worker as one operation that races a
 * timer. The worker leaves its pipeline or error in a shared state and posts the resume to the
 * clock, and only then are the pipeline and model name replaced. A plain download takes the same
 * request but runs without a time limit and leaves the loaded pipeline alone.
 */
#include "speech/WhisperTranscriber.h"

#include "core/KibError.h"
#include "platform/Async.h"
#include "platform/NamedThread.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <coroutine>

namespace {

platform::DownloadRequest downloadRequest(const QString& model, const QString& base)
{
    platform::DownloadRequest request;
    request.variant = model;
    request.downloadBase = base;
    request.repository = WhisperTranscriber::modelRepository;
    request.useBackgroundSession = false;
    request.accessToken = std::nullopt;
    request.endpoint = std::nullopt;
    return request;
}

platform::PipelineConfiguration pipelineConfiguration(const QString& model, const QString& base, const QString& folder)
{
    platform::PipelineConfiguration configuration;
    configuration.model = model;
    configuration.downloadBase = base;
    configuration.modelFolder = folder;
    configuration.tokenizerFolder = base;
    configuration.modelRepository = std::nullopt;
    configuration.modelToken = std::nullopt;
    configuration.modelEndpoint = std::nullopt;
    configuration.verbose = false;
    configuration.logLevel = platform::PackageLogLevel::error;
    configuration.prewarm = false;
    configuration.load = true;
    // The folder is already on disk whenever this is used, so the package only has to load it.
    configuration.download = false;
    configuration.useBackgroundDownloadSession = false;
    return configuration;
}

platform::DownloadProgressCallback forwardingTo(WhisperTranscriber::ProgressCallback callback)
{
    return [callback = std::move(callback)](const platform::DownloadProgress& progress) {
        WhisperTranscriber::reportDownloadProgress(progress, callback);
    };
}

// The race of an operation on a thread of its own against a sleeper on the clock. Whichever ends
// first decides; the coroutine resumes only once the operation has ended too, since a package
// call cannot be abandoned midway.
class TimeLimitedOperation {
public:
    TimeLimitedOperation(platform::Clock& clock, double seconds, WhisperTranscriber::PipelineOperation operation)
        : clock_(clock), seconds_(std::max(0.0, seconds)), operation_(std::move(operation)),
          race_(std::make_shared<Race>())
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting)
    {
        auto race = race_;
        race->sleeper = clock_.after(seconds_, [race] {
            // The operation may have ended while its resume still waits in the clock's queue. With
            // a 240 s limit, a pipeline ready at 239.9 s is kept even if the timer fires before
            // that resume runs.
            if (race->operationEnded.load()) {
                return;
            }
            race->timedOut = true;
            race->cancel.cancel();
        });
        platform::Clock& clock = clock_;
        // A thread of its own: the operation may block for minutes. A quit cancels it as the
        // deadline would.
        platform::NamedThread::detach(
            QStringLiteral("model-load"),
            [race, operation = operation_, &clock, waiting] {
                try {
                    race->pipeline = operation(race->cancel);
                } catch (...) {
                    // Kept for await_resume, which throws it again in the waiting coroutine
                    // instead of on this thread.
                    race->error = std::current_exception();
                }
                // Set only after the pipeline or error is stored, and before the post, so the
                // timer stops counting as soon as there is a result.
                race->operationEnded.store(true);
                clock.post([race, waiting] {
                    race->sleeper.cancel();
                    waiting.resume();
                });
            },
            [cancel = race->cancel] { cancel.cancel(); });
    }

    std::shared_ptr<platform::SpeechPipeline> await_resume()
    {
        // Tested first because a cancelled operation may end with an error of its own, which would
        // hide the timeout. A pipeline that arrives after the deadline is dropped here too.
        if (race_->timedOut) {
            throw KibError::modelLoadTimedOut();
        }
        if (race_->error) {
            std::rethrow_exception(race_->error);
        }
        return race_->pipeline;
    }

private:
    struct Race {
        std::atomic<bool> operationEnded{false};
        bool timedOut = false;  // main thread only
        platform::CancelFlag cancel;
        platform::TimerHandle sleeper;
        std::shared_ptr<platform::SpeechPipeline> pipeline;
        std::exception_ptr error;
    };

    platform::Clock& clock_;
    double seconds_;
    WhisperTranscriber::PipelineOperation operation_;
    std::shared_ptr<Race> race_;
};

}  // namespace

WhisperTranscriber::WhisperTranscriber(platform::SpeechPackage& package, platform::Clock& clock,
                                       std::optional<QString> modelsBase)
    : package_(package), clock_(clock), modelsBase_(std::move(modelsBase))
{
}

QString WhisperTranscriber::modelsBaseFolder() const
{
    return modelsBase_ ? *modelsBase_ : defaultModelsBaseFolder();
}

const platform::Logger& WhisperTranscriber::log()
{
    static const platform::Logger logger("take");
    return logger;
}

QCoro::Task<void> WhisperTranscriber::load(QString model, ProgressCallback progress, PhaseCallback phase)
{
    // Of two overlapping loads numbered 1 and 2, the first finds loadID_ at 2 when it resumes and
    // gives up, whichever ends first.
    const int thisLoad = ++loadID_;
    const QString base = modelsBaseFolder();
    QDir().mkpath(base);  // a failure shows later as the package's own error
    const std::optional<QString> found = findLocalModelFolder(base, model, &package_);
    // Reported before the worker starts, which then reports its own phases, so callbacks must
    // accept repeats: a damaged model gives loading, loading, downloading, loading.
    if (phase) {
        phase(found ? ModelLoadPhase::loading : ModelLoadPhase::downloading);
    }

    // The operation captures this reference and copies rather than the transcriber, so the worker
    // touches none of the state that belongs to the main thread.
    platform::SpeechPackage& package = package_;
    auto operation = [&package, model, base, found, progress, phase](const platform::CancelFlag& cancel) {
        if (found) {
            if (phase) {
                phase(ModelLoadPhase::loading);
            }
            try {
                return package.createPipeline(pipelineConfiguration(model, base, *found));
            } catch (const platform::DamagedModelError& damaged) {
                // Files that differ from their download count as not downloaded: the download
                // below puts them right.
                log().error("model %{public}s is damaged, downloading it again: %{public}s", model, damaged.message());
            }
        }
        if (phase) {
            phase(ModelLoadPhase::downloading);
        }
        const QString folder = package.download(downloadRequest(model, base), forwardingTo(progress), cancel);
        // createPipeline takes no cancel flag, so this is the last point where a passed deadline
        // or a quit can stop the work before a whole load.
        cancel.throwIfCancelled();
        if (phase) {
            phase(ModelLoadPhase::loading);
        }
        return package.createPipeline(pipelineConfiguration(model, base, folder));
    };
    // One limit spans the whole operation: a failed first load and the download after it share the
    // same 240 seconds.
    auto racing = withTimeout(modelLoadLimitSeconds, operation);
    std::shared_ptr<platform::SpeechPipeline> pipeline = co_await std::move(racing);

    if (loadID_ != thisLoad) {
        throw platform::CancellationError();  // a later load decides
    }
    // Both members change together with no suspension between them. A load that fails or is
    // overtaken never gets here, so the earlier pipeline and its name stay in use.
    pipe_ = std::move(pipeline);
    loadedModel_ = model;
}

// Leaves loadID_ alone, so a download does not overtake a load in progress. When the model is
// already there it returns without calling progress.
QCoro::Task<void> WhisperTranscriber::download(QString model, ProgressCallback progress)
{
    const QString base = modelsBaseFolder();
    QDir().mkpath(base);
    if (findLocalModelFolder(base, model, &package_)) {
        co_return;
    }
    platform::SpeechPackage& package = package_;
    // Awaited as a named object: GCC 12 destroys a temporary awaiter's captures twice.
    // A quit stops the copy: it may take minutes.
    const platform::CancelFlag ended;
    auto fetching = platform::onOwnThread(
        clock_, QStringLiteral("model-download"),
        [&package, request = downloadRequest(model, base), forward = forwardingTo(std::move(progress)), ended] {
            package.download(request, forward, ended);
        },
        [ended] { ended.cancel(); });
    co_await fetching;
}

QCoro::Task<std::shared_ptr<platform::SpeechPipeline>> WhisperTranscriber::withTimeout(double seconds,
                                                                                      PipelineOperation operation)
{
    TimeLimitedOperation race(clock_, seconds, std::move(operation));
    co_return co_await race;
}

void WhisperTranscriber::reportDownloadProgress(const platform::DownloadProgress& progress,
                                                const ProgressCallback& callback)
{
    const double fraction = progress.fractionCompleted;
    // NaN has to be caught before the clamp, which would pass it through. Finite values are pulled
    // into range: 1.2 becomes 1 and -0.1 becomes 0.
    if (!callback || !std::isfinite(fraction)) {
        return;
    }
    callback(std::clamp(fraction, 0.0, 1.0));
}
