/*
 * Keeps a connection to the PulseAudio server and a copy of its source list, and tells listeners
 * when the list or the default source changes. A ready context subscribes to changes and starts a
 * refresh; its two answers arrive on the loop's thread, finishPart joins them, and commit replaces
 * the copy and posts the callbacks through the clock. The context and the pending refreshes are
 * guarded by the loop's lock, which other threads must hold around readyContext, waitUntil and
 * refreshThen. The copy and the listeners have mutexes of their own, so they can be used without
 * it.
 */
#include "platform/linux/PulseConnection.h"

#include "platform/Clock.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>

namespace platform::linux_ {

namespace {

// How long the main thread may wait for a local server that answers in about a millisecond.
constexpr double kFirstListSeconds = 1.0;

// Runs on the loop's thread. The mask strips the kind of event (new, changed, removed), since the
// whole list is read again in each case. Server events matter because they announce a change of
// the default source.
void onSubscription(pa_context*, pa_subscription_event_type_t eventType, uint32_t, void* data)
{
    const int facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
        static_cast<PulseConnection*>(data)->refreshThen(nullptr);
    }
}

}  // namespace

struct PulseConnection::Listeners {
    struct Entry {
        AudioDevices::ListenerID id;
        AudioDeviceProperty property;
        std::function<void()> onChange;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    AudioDevices::ListenerID nextID = 1;

    // Returns a copy of the function, so the caller runs it with the mutex released and it may
    // itself add or remove listeners.
    std::function<void()> find(AudioDevices::ListenerID id)
    {
        std::lock_guard lock(mutex);
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
        return it == entries.end() ? nullptr : it->onChange;
    }
};

// One reading of the server info and the source list; both answers arrive on the loop thread.
struct PulseConnection::Refresh {
    PulseConnection* owner = nullptr;
    Sources fresh;
    int pending = 2;
    bool failed = false;
    std::vector<std::function<void()>> after;
};

PulseConnection::PulseConnection(Clock& clock, std::optional<QString> server)
    : clock_(clock), listeners_(std::make_shared<Listeners>())
{
    if (server) {
        server_ = server->toUtf8();
    }
    loop_.reset(pa_threaded_mainloop_new());
    // Without a loop the object stays usable but empty: lock and unlock do nothing and
    // readyContext gives null.
    if (!loop_) {
        return;
    }
    pa_threaded_mainloop_set_name(loop_.get(), "pulse-loop");
    if (pa_threaded_mainloop_start(loop_.get()) < 0) {
        loop_.reset();
        return;
    }
    // The loop's thread is already running, so the context may only be touched under the lock. The
    // wait below gives the lock up while it sleeps, which lets the callbacks in, and ends early if
    // the connection fails.
    lock();
    connect();
    // The first device list is worth a short wait: without it the first snapshot would be empty.
    waitUntil(
        [this] { return sources().listed || !context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get())); },
              kFirstListSeconds);
    unlock();
}

PulseConnection::~PulseConnection()
{
    if (!loop_) {
        return;
    }
    lock();
    // The context goes before the refreshes, because its outstanding requests carry raw pointers
    // to them. The loop goes last and after unlocking, since its thread needs the lock to finish.
    context_.reset();
    pending_.clear();
    unlock();
    loop_.reset();
}

PulseConnection::Sources PulseConnection::sources() const
{
    std::lock_guard lock(sourcesMutex_);
    return sources_;
}

AudioDevices::ListenerID PulseConnection::addListener(AudioDeviceProperty property, std::function<void()> onChange)
{
    std::lock_guard lock(listeners_->mutex);
    const auto id = listeners_->nextID++;
    listeners_->entries.push_back(Listeners::Entry{id, property, std::move(onChange)});
    return id;
}

void PulseConnection::removeListener(AudioDevices::ListenerID listener)
{
    std::lock_guard lock(listeners_->mutex);
    std::erase_if(listeners_->entries, [&](const Listeners::Entry& e) { return e.id == listener; });
}

void PulseConnection::lock()
{
    if (loop_) {
        pa_threaded_mainloop_lock(loop_.get());
    }
}

void PulseConnection::unlock()
{
    if (loop_) {
        pa_threaded_mainloop_unlock(loop_.get());
    }
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(loop_.get(), 0);
}

// Returns what done() says at the end, so a condition met just as the time runs out still counts.
// Call it with the loop's lock held and not from the loop's thread, which must be free to run the
// callbacks that change the condition.
bool PulseConnection::waitUntil(const std::function<bool()>& done, double seconds)
{
    if (!loop_ || done()) {
        return done();
    }
    struct Deadline {
        pa_threaded_mainloop* loop;
        bool passed = false;
    } deadline{loop_.get()};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    timeval when;
    pa_gettimeofday(&when);
    // A wait of 1.0 second ends 1,000,000 microseconds from now; a negative one counts as 0.
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::max(0.0, seconds) * PA_USEC_PER_SEC));
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
            auto* d = static_cast<Deadline*>(data);
            d->passed = true;
            pa_threaded_mainloop_signal(d->loop, 0);
        },
        &deadline);
    // Waiting releases the lock and takes it again on waking. A signal may concern something else,
    // so the condition is tested after each one.
    while (!done() && !deadline.passed) {
        pa_threaded_mainloop_wait(loop_.get());
    }
    // The event points to deadline on this stack frame, so it must be gone before the return.
    api->time_free(event);
    return done();
}

pa_context* PulseConnection::readyContext(double seconds)
{
    if (!loop_) {
        return nullptr;
    }
    // Only a missing or failed context is replaced. One that is still connecting when the time
    // runs out is kept, so a later call can find it ready.
    if (!context_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_.get()))) {
        context_.reset();
        connect();
    }
    const auto state = [this] { return pa_context_get_state(context_.get()); };
    const bool ready = waitUntil(
        [&] { return !context_ || !PA_CONTEXT_IS_GOOD(state()) || state() == PA_CONTEXT_READY; }, seconds);
    if (!ready || !context_ || state() != PA_CONTEXT_READY) {
        return nullptr;
    }
    return context_.get();
}

void PulseConnection::connect()
{
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), "Sorbelin"));
    if (!context_) {
        return;
    }
    pa_context_set_state_callback(context_.get(), &PulseConnection::onContextState, this);
    pa_context_connect(context_.get(), server_ ? server_->constData() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
}

void PulseConnection::onContextState(pa_context* context, void* data)
{
    auto* self = static_cast<PulseConnection*>(data);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // Subscribing comes before the first reading, so a change made during that reading leads
        // to another one.
        pa_context_set_subscribe_callback(context, &onSubscription, self);
        PulseOperation(pa_context_subscribe(
            context, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        self->refreshThen(nullptr);
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The server went away: nothing is known any more.
        self->dropPendingRefreshes();
        break;
    default:
        break;
    }
    self->signal();
}

// A request that cannot be sent finishes its half here as failed. With no ready context both
// halves do, so an unlisted result is committed before this returns, and onMain is still posted.
void PulseConnection::refreshThen(std::function<void()> onMain)
{
    Refresh* refresh = pending_.emplace_back(std::make_unique<Refresh>()).get();
    refresh->owner = this;
    if (onMain) {
        refresh->after.push_back(std::move(onMain));
    }

    pa_context* context = context_.get();
    const bool usable = context && pa_context_get_state(context) == PA_CONTEXT_READY;
    const PulseOperation server(usable ? pa_context_get_server_info(context, &PulseConnection::onServerInfo, refresh)
                                       : nullptr);
    if (!server) {
        refresh->failed = true;
        finishPart(refresh);
    }
    const PulseOperation list(
        usable ? pa_context_get_source_info_list(context, &PulseConnection::onSourceInfo, refresh) : nullptr);
    if (!list) {
        refresh->failed = true;
        finishPart(refresh);
    }
}

void PulseConnection::onServerInfo(pa_context*, const pa_server_info* info, void* data)
{
    auto* refresh = static_cast<Refresh*>(data);
    if (!info) {
        refresh->failed = true;
    } else if (info->default_source_name) {
        refresh->fresh.defaultSourceName = QString::fromUtf8(info->default_source_name);
    }
    finishPart(refresh);
}

void PulseConnection::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* refresh = static_cast<Refresh*>(data);
    // Called once for each source with eol 0, then once more with a positive eol at the end of the
    // list or a negative one on an error. Three sources make four calls, and only the fourth
    // finishes this half.
    if (eol == 0 && info) {
        refresh->fresh.sources.push_back(Source{info->index, QString::fromUtf8(info->name),
                                                QString::fromUtf8(info->description ? info->description : ""),
                                                info->sample_spec.channels, info->monitor_of_sink != PA_INVALID_INDEX});
        return;
    }
    if (eol < 0) {
        refresh->failed = true;
    }
    finishPart(refresh);
}

void PulseConnection::finishPart(Refresh* refresh)
{
    if (--refresh->pending > 0) {
        return;
    }
    PulseConnection* owner = refresh->owner;
    const auto it = std::find_if(owner->pending_.begin(), owner->pending_.end(),
                                 [&](const std::unique_ptr<Refresh>& p) { return p.get() == refresh; });
    // Taken out of pending_ before the commit and destroyed when this method returns, so refresh
    // must not be used after its second half is finished. One failed half makes the whole reading
    // unlisted.
    const std::unique_ptr<Refresh> done = std::move(*it);
    owner->pending_.erase(it);
    done->fresh.listed = !done->failed;
    owner->commit(std::move(done->fresh), done->after);
}

void PulseConnection::dropPendingRefreshes()
{
    // The server's answers will not come: the waiting work still has to hear of the change.
    std::vector<std::function<void()>> after;
    for (const auto& refresh : pending_) {
        after.insert(after.end(), refresh->after.begin(), refresh->after.end());
    }
    pending_.clear();
    commit(Sources{}, after);
}

void PulseConnection::commit(Sources fresh, const std::vector<std::function<void()>>& after)
{
    bool listChanged = false;
    bool defaultChanged = false;
    {
        std::lock_guard lock(sourcesMutex_);
        // Compared before the move overwrites the old state. A change of listed counts for both,
        // so losing the server is reported as a new list and a new default.
        listChanged = fresh.listed != sources_.listed || fresh.sources != sources_.sources;
        defaultChanged = fresh.listed != sources_.listed || fresh.defaultSourceName != sources_.defaultSourceName;
        sources_ = std::move(fresh);
    }
    if (listChanged) {
        notify(AudioDeviceProperty::deviceList);
    }
    if (defaultChanged) {
        notify(AudioDeviceProperty::defaultInput);
    }
    // Posted even when nothing changed, and after the new list is in place, so this work sees the
    // result of its own refresh or a later one.
    for (const auto& fn : after) {
        clock_.post(fn);
    }
    signal();
}

void PulseConnection::notify(AudioDeviceProperty property)
{
    std::vector<AudioDevices::ListenerID> ids;
    {
        std::lock_guard lock(listeners_->mutex);
        for (const auto& e : listeners_->entries) {
            if (e.property == property) {
                ids.push_back(e.id);
            }
        }
    }
    // Held weakly, so work still waiting in the clock does nothing once the connection and its
    // listeners are gone.
    std::weak_ptr<Listeners> weak = listeners_;
    for (const auto id : ids) {
        // Looked up again on the main thread: a listener removed meanwhile is not called.
        clock_.post([weak, id] {
            const auto listeners = weak.lock();
            if (!listeners) {
                return;
            }
            if (const auto fn = listeners->find(id)) {
                fn();
            }
        });
    }
}

}  // namespace platform::linux_
