#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace platform {

// An application with a window on the desktop.
struct RunningApplication {
    qint64 pid = 0;
    // The identifier of the application's kind: its window class on X11 ("firefox",
    // "org.gnome.Nautilus").
    std::optional<QString> bundleIdentifier;
    // The name to show.
    std::optional<QString> localizedName;
    // The program file, when the system tells it.
    std::optional<QString> executablePath;
    bool terminated = false;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// The desktop's applications and which one is in front. Main thread only.
class Workspace {
public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    virtual ~Workspace() = default;

    // The application whose window is active (or has the keyboard focus); none when no
    // window is in front.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Every application with a window, in the desktop's stacking order.
    virtual QList<RunningApplication> runningApplications() = 0;
    // Called on the main thread whenever another application comes to the front.
    virtual void observeActivations(ActivationHandler handler) = 0;
    // Asks the application's window to come to the front; false when that was refused.
    virtual bool activate(const RunningApplication& application) = 0;

    // This process, as it appears among the running applications.
    virtual qint64 currentPid() const = 0;
    virtual std::optional<QString> currentBundleIdentifier() const = 0;
};

// The desktop's own settings, opened for the user.
class SystemSettings {
public:
    enum class Page { microphone, accessibility };

    virtual ~SystemSettings() = default;

    // Opens the page in the desktop's settings program; false when the desktop has none.
    virtual bool open(Page page) = 0;
};

}  // namespace platform
