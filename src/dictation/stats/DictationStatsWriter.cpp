#include "dictation/stats/DictationStatsWriter.h"

#include "dictation/stats/DictationStatsFile.h"
#include "platform/Async.h"

#include <QCoreApplication>
#include <QThread>

namespace {

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// One write on the queue. A failure is dropped on purpose: the document in memory stays the
// truth and the next save writes it whole.
bool writeOnQueue(const QString& fileURL, const DictationStatsDocument& document, const QDateTime& now)
{
    const bool ranOnMain = onMainThread();
    try {
        DictationStatsFile{fileURL}.save(document, now);
    } catch (const std::exception&) {
    }
    return ranOnMain;
}

}  // namespace

DictationStatsWriter::DictationStatsWriter(QString fileURL, platform::Clock& clock)
    : fileURL_(std::move(fileURL)),
      clock_(&clock),
      queue_(std::make_shared<platform::SerialExecutor>(QString::fromLatin1(kStatsQueueName)))
{
}

DictationStatsWriter DictationStatsWriter::inApplicationSupport(platform::Clock& clock)
{
    return DictationStatsWriter(DictationStatsFile::inApplicationSupport().fileURL, clock);
}

QCoro::Task<bool> DictationStatsWriter::save(DictationStatsDocument document) const
{
    // Copied before the first suspension: the queue must outlive this save even if the
    // writer that started it does not.
    const DictationStatsWriter self = *this;
    const QDateTime now = clock_->wallNow();
    auto job = [fileURL = self.fileURL_, document = std::move(document), now] {
        return writeOnQueue(fileURL, document, now);
    };
    // A named awaiter: GCC 12 mishandles the lifetime of a temporary one across the suspension.
    auto written = platform::onExecutor(*self.queue_, *self.clock_, std::move(job));
    const bool ranOnMain = co_await written;
    co_return ranOnMain;
}

void DictationStatsWriter::write(DictationStatsDocument document,
                                 std::function<void(bool ranOnMainThread)> completion) const
{
    const QDateTime now = clock_->wallNow();
    queue_->submit([fileURL = fileURL_, document = std::move(document), now, completion = std::move(completion)] {
        const bool ranOnMain = writeOnQueue(fileURL, document, now);
        if (completion) {
            completion(ranOnMain);
        }
    });
}
