#pragma once

#include "platform/Updater.h"

#include <QList>

#include <memory>

// What an updater was told, shared by every updater the factory made.
struct UpdaterRecord {
    int made = 0;
    QList<bool> automaticCheckFlags;
    int checks = 0;
};

class RecordingUpdater final : public platform::Updater {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterRecord> record) : record_(std::move(record)) {}

    void setAutomaticallyChecksForUpdates(bool enabled) override { record_->automaticCheckFlags.append(enabled); }
    void checkForUpdates() override { ++record_->checks; }

    // A factory of recording updaters; every one it makes adds to `made`.
    static platform::UpdaterFactory factory(std::shared_ptr<UpdaterRecord> record)
    {
        return [record] {
            ++record->made;
            return std::make_unique<RecordingUpdater>(record);
        };
    }

private:
    std::shared_ptr<UpdaterRecord> record_;
};
