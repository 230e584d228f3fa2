#include "platform/QtClock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace platform {

QtClock::QtClock() : context_(new QObject)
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
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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
    auto* timer = new QTimer(context_);
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    timer->setInterval(static_cast<int>(std::min(ms, 2.0e9)));
    timer->setSingleShot(!repeating);
    timer->setTimerType(ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    QPointer<QTimer> guard(timer);
    state->onCancel = [guard] {
        if (guard) {
            QMetaObject::invokeMethod(guard.data(), &QObject::deleteLater, Qt::QueuedConnection);
        }
    };
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, repeating, fn = std::move(fn)] {
        if (!state->active.load()) {
            timer->deleteLater();
            return;
        }
        if (!repeating) {
            state->active.store(false);
            state->onCancel = nullptr;
            timer->deleteLater();
        }
        fn();
    });
    timer->start();
    return TimerHandle(state);
}

}  // namespace platform
