/*
 * Stands in for the desktop and its settings application. Queries are answered from public fields
 * that a test sets beforehand, and calls are written to other public fields that it checks
 * afterwards. Nothing here is locked, so the test and the code under test must share a thread.
 */
#pragma once

#include "platform/Workspace.h"

#include <QStringList>

// A desktop whose applications and front window a test sets directly.
class FakeWorkspace final : public platform::Workspace {
public:
    std::optional<platform::RunningApplication> frontmostApplication() override
    {
        ++frontmostQueries;
        return frontmost;
    }
    QList<platform::RunningApplication> runningApplications() override { return running; }
    void observeActivations(ActivationHandler handler) override
    {
        ++observeCalls;
        // There is one observer: a second call replaces the first handler.
        handler_ = std::move(handler);
    }
    bool activate(const platform::RunningApplication& app) override
    {
        // Noted before the refusal, so refused attempts are listed as well.
        activations << app.pid;
        if (!activationAccepted) {
            return false;
        }
        // Changes the front application without telling the observer; only bringToFront() does
        // that.
        if (comesToFrontOnActivate) {
            frontmost = app;
        }
        return true;
    }
    qint64 currentPid() const override { return ownPid; }
    std::optional<QString> currentBundleIdentifier() const override { return ownBundleIdentifier; }

    // Brings an application to the front and tells the observer, as the desktop would.
    void bringToFront(const platform::RunningApplication& app)
    {
        // Set before the handler runs, so a handler that asks for the front application gets the
        // new one.
        frontmost = app;
        if (handler_) {
            handler_(app);
        }
    }

    std::optional<platform::RunningApplication> frontmost;
    QList<platform::RunningApplication> running;
    qint64 ownPid = 4242;
    std::optional<QString> ownBundleIdentifier = QStringLiteral("Sorbelin");
    bool activationAccepted = true;
    // When false, activate() still returns true but frontmost stays as it was.
    bool comesToFrontOnActivate = true;
    QList<qint64> activations;
    int frontmostQueries = 0;
    int observeCalls = 0;

private:
    ActivationHandler handler_;
};

// Records which settings pages were opened.
class RecordingSystemSettings final : public platform::SystemSettings {
public:
    bool open(Page page) override
    {
        // Recorded even when the call then reports failure.
        opened << page;
        return available;
    }
    bool available = true;
    QList<Page> opened;
};
