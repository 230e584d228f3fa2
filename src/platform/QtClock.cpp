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

}  // namespace

QtClock::QtClock(double longestTimerSeconds) : context_(new QObject), longestTimerSeconds_(longestTimerSeconds)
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
    return steadySeconds();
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
    const bool chained = wait > longest;
    auto* timer = new QTimer(context_);
    timer->setSingleShot(!repeating || chained);
    timer->setTimerType(wait < 2 ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer->setInterval(static_cast<int>(std::min(wait, longest) * 1000.0));
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard] {
        if (guard) {
            QMetaObject::invokeMethod(guard.data(), &QObject::deleteLater, Qt::QueuedConnection);
        }
    };
    auto deadline = std::make_shared<double>(steadySeconds() + wait);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, repeating, chained, wait, longest, deadline,
                                                      fn = std::move(fn)] {
        if (!state->active.load()) {
            timer->deleteLater();
            return;
        }
        if (chained) {
            const double remaining = *deadline - steadySeconds();
            if (remaining > 0) {
                timer->start(static_cast<int>(std::ceil(std::min(remaining, longest) * 1000.0)));
                return;
            }
        }
        if (!repeating) {
            // Whoever clears the flag first, this or cancel(), owns the clean-up.
            if (!state->active.exchange(false)) {
                timer->deleteLater();
                return;
            }
            state->onCancel = nullptr;
            timer->deleteLater();
        } else if (chained) {
            *deadline = steadySeconds() + wait;
            timer->start(static_cast<int>(std::min(wait, longest) * 1000.0));
        }
        fn();
    });
    timer->start();
    return TimerHandle(state);
}

}  // namespace platform
