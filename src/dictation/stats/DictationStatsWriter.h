#pragma once

#include "dictation/stats/DictationStatsDocument.h"
#include "platform/Clock.h"
#include "platform/SerialExecutor.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

// The name of the statistics queue.
inline constexpr const char* kStatsQueueName = "com.orvendale.kib.stats";

// Writes "stats.json" on its serial queue, off the main thread. Saves reach the queue in the
// order they are requested, so after a burst of changes the file holds the latest document.
// A failed write is dropped: the caller's document stays the truth and the next save writes
// it whole. Copies share one queue.
class DictationStatsWriter {
public:
    DictationStatsWriter(QString fileURL, platform::Clock& clock);

    static DictationStatsWriter inApplicationSupport(platform::Clock& clock);

    const QString& fileURL() const { return fileURL_; }
    platform::SerialExecutor& queue() const { return *queue_; }

    // Queues the write of this copy of the document at once (before the first suspension)
    // and resumes on the main thread when it has run. The result is whether the write ran on
    // the main thread, which it never does. Nobody needs to await it.
    QCoro::Task<bool> save(DictationStatsDocument document) const;
    // Queues the write; the completion runs on the queue with the same flag as save().
    void write(DictationStatsDocument document, std::function<void(bool ranOnMainThread)> completion) const;

private:
    QString fileURL_;
    platform::Clock* clock_;
    std::shared_ptr<platform::SerialExecutor> queue_;
};
