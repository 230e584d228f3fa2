#pragma once

#include "CapturingLogSink.h"
#include "FakeAccessibility.h"
#include "FakeWorkspace.h"
#include "input/TextInserter.h"
#include "RecordingKeyEvents.h"
#include "RecordingPasteboard.h"
#include "TaskResult.h"
#include "VirtualClock.h"

// A text inserter over doubles of the whole desktop.
struct InserterFixture {
    VirtualClock clock;
    FakeWorkspace workspace;
    RecordingPasteboard pasteboard;
    RecordingKeyEvents keys;
    FakeAccessibility ax;
    RecordingSystemSettings settings;
    TextInserter inserter;

    // With a thread, the accessibility reads run there as in the application.
    explicit InserterFixture(platform::SerialExecutor* accessibilityThread = nullptr)
        : inserter(TextInserter::Services{clock, workspace, pasteboard, keys, ax, settings, accessibilityThread})
    {
    }

    static platform::RunningApplication app(qint64 pid, const QString& windowClass)
    {
        platform::RunningApplication a;
        a.pid = pid;
        a.bundleIdentifier = windowClass;
        a.localizedName = windowClass;
        return a;
    }

    // Puts the application in front, lists it as running and makes it the take's target.
    void target(const platform::RunningApplication& a)
    {
        if (!workspace.running.contains(a)) {
            workspace.running << a;
        }
        workspace.bringToFront(a);
        inserter.rememberTarget();
    }

    // Runs the insertion to its end in virtual time.
    template <typename T>
    T finish(QCoro::Task<T>&& task, double seconds = 5.0)
    {
        auto result = startTask(std::move(task));
        clock.advance(seconds);
        if (!*result) {
            qFatal("the insertion did not finish in %.1f virtual seconds", seconds);
        }
        return **result;
    }
};
