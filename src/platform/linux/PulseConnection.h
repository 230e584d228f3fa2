#pragma once

#include "platform/AudioDevices.h"
#include "platform/linux/PulseHandles.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct pa_server_info;
struct pa_source_info;

namespace platform {
class Clock;
}

namespace platform::linux_ {

// One connection to the PulseAudio server (or PipeWire's Pulse server) on a threaded main
// loop, shared by the device list and the capture streams. It keeps what the server last said
// about its sources and default source, so that reads never wait for the server, and tells
// listeners on the main thread (through Clock::post) when that changes.
class PulseConnection {
public:
    struct Source {
        quint32 index = 0;
        QString name;
        QString description;
        int channels = 0;
        bool isMonitor = false;

        friend bool operator==(const Source&, const Source&) = default;
    };
    struct Sources {
        bool listed = false;  // false before the first answer and after the server went away
        std::vector<Source> sources;
        QString defaultSourceName;
    };

    // Connects to the server (a PulseAudio server string, or none for the user's usual one)
    // and waits a bounded time for the first device list. Never starts a server.
    explicit PulseConnection(Clock& clock, std::optional<QString> server = std::nullopt);
    ~PulseConnection();

    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // The device identifier of a source: its server index plus one, so that 0 names no device.
    static AudioDeviceID deviceID(quint32 index) { return index + 1; }
    static quint32 sourceIndex(AudioDeviceID device) { return device - 1; }

    Sources sources() const;

    AudioDevices::ListenerID addListener(AudioDeviceProperty property, std::function<void()> onChange);
    void removeListener(AudioDevices::ListenerID listener);

    // The loop's lock: held by the audio thread while it delivers, so holding it keeps every
    // stream callback out. Not to be taken on the loop's own thread.
    void lock();
    void unlock();
    // With the lock held and off the loop's thread: waits until done() holds, the loop is
    // woken by signal(), or the limit passes. Returns done().
    bool waitUntil(const std::function<bool()>& done, double seconds);
    // Wakes waiters; called on the loop's thread.
    void signal();

    // With the lock held: the context once it is ready, reconnecting first when the server
    // went away. Waits a bounded time; null when there is no server.
    pa_context* readyContext(double seconds);
    // On the loop's thread: reads the device list again and then posts onMain to the main
    // thread, so that what onMain reads reflects the server after the event that asked.
    void refreshThen(std::function<void()> onMain);

private:
    struct Listeners;
    struct Refresh;

    void connect();
    static void onContextState(pa_context* context, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* refresh);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* refresh);
    static void finishPart(Refresh* refresh);
    void dropPendingRefreshes();
    void commit(Sources fresh, const std::vector<std::function<void()>>& after);
    void notify(AudioDeviceProperty property);

    Clock& clock_;
    std::optional<QByteArray> server_;
    PulseLoop loop_;
    PulseContext context_;
    std::vector<std::unique_ptr<Refresh>> pending_;  // touched with the loop's lock held or on its thread

    mutable std::mutex sourcesMutex_;
    Sources sources_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace platform::linux_
