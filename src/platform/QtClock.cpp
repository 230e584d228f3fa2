#include "platform/QtClock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace platform {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A Qt timer's interval for what is left of a wait: whole milliseconds rounded up, so that the
// timer is never due before the deadline, and at most one longest timer.
int timerMilliseconds(double seconds, double longest)
{
    return static_cast<int>(std::ceil(std::min(seconds, longest) * 1000.0));
}

// The deadline after a tick that was due at `deadline` and runs at `now`: one interval later,
// or, when whole intervals have gone by meanwhile, the first one still ahead.
double nextRepeatDeadline(double deadline, double interval, double now)
{
    if (!(interval > 0)) {
        return now + interval;
    }
    const double missed = now > deadline ? std::floor((now - deadline) / interval) : 0.0;
    const double next = deadline + (missed + 1) * interval;
    // A quotient rounded down across a whole number would leave a deadline already gone.
    return next > now ? next : next + interval;
}

}  // namespace

QtClock::QtClock(double longestTimerSeconds, std::function<double()> monotonicTime)
    : context_(new QObject),
      longestTimerSeconds_(longestTimerSeconds),
      monotonicTime_(monotonicTime ? std::move(monotonicTime) : std::function<double()>(steadySeconds))
{
    if (auto* app = QCoreApplication::instance()) {
        context_->moveToThread(app->thread());
    }
}

QtClock::~QtClock()
{
    delete context_;
}

double QtClock::monotonicNow() const
{
    return monotonicTime_();
}

QDateTime QtClock::wallNow() const
{
    return QDateTime::currentDateTimeUtc();
}

void QtClock::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(context_, std::move(fn), Qt::QueuedConnection);
}

TimerHandle QtClock::after(double seconds, std::function<void()> fn)
{
    return start(seconds, false, std::move(fn));
}

TimerHandle QtClock::every(double intervalSeconds, std::function<void()> fn)
{
    return start(intervalSeconds, true, std::move(fn));
}

TimerHandle QtClock::start(double seconds, bool repeating, std::function<void()> fn)
{
    auto state = std::make_shared<TimerHandle::State>();
    // A delay that is not a number or negative runs at the next turn; an infinite one never.
    const double wait = std::isnan(seconds) ? 0.0 : std::max(0.0, seconds);
    const double longest = longestTimerSeconds_;
    auto* timer = new QTimer(context_);
    // Every wait is measured against its deadline and armed again for what is left, so no work
    // runs before its time: Qt lets a coarse timer fire up to 5% early, and whole milliseconds
    // cut a wait short by the fraction below one.
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard] {
        if (guard) {
            QMetaObject::invokeMethod(guard.data(), &QObject::deleteLater, Qt::QueuedConnection);
        }
    };
    const std::function<double()> monotonicTime = monotonicTime_;
    auto deadline = std::make_shared<double>(monotonicTime() + wait);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, repeating, wait, longest, deadline,
                                                      monotonicTime, fn = std::move(fn)] {
        if (!state->active.load()) {
            timer->deleteLater();
            return;
        }
        const double now = monotonicTime();
        if (now < *deadline) {
            timer->start(timerMilliseconds(*deadline - now, longest));
            return;
        }
        if (!repeating) {
            // Whoever clears the flag first, this or cancel(), owns the clean-up.
            if (!state->active.exchange(false)) {
                timer->deleteLater();
                return;
            }
            state->onCancel = nullptr;
            timer->deleteLater();
        } else {
            // Measured from this tick's deadline, not from the moment it ran: a tick that is
            // late makes the next one no later, so the rate holds on a busy loop.
            *deadline = nextRepeatDeadline(*deadline, wait, now);
            timer->start(timerMilliseconds(*deadline - now, longest));
        }
        fn();
    });
    timer->start(timerMilliseconds(wait, longest));
    return TimerHandle(state);
}

}  // namespace platform
