/*
 * Runs callbacks on Qt timers known to the caller by id. The hash keeps each timer until it is
 * cancelled, has fired its single time, or the whole object goes away.
 */
#include "core/sync/sync_timers.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace {

class SystemSyncTimers : public SyncTimers {
public:
    ~SystemSyncTimers() override
    {
        // The callbacks capture `this`, so no timer may outlive the object; hence a direct delete.
        for (const auto &timer : std::as_const(m_timers))
            delete timer.data();
    }

    QDateTime now() const override { return QDateTime::currentDateTime(); }

    TimerId startOneShot(std::chrono::milliseconds delay, Callback fn) override
    {
        return start(delay, std::move(fn), true);
    }

    TimerId startPeriodic(std::chrono::milliseconds interval, Callback fn) override
    {
        return start(interval, std::move(fn), false);
    }

    void cancel(TimerId id) override
    {
        // An unknown or already fired id yields a null pointer and nothing happens.
        if (auto timer = m_timers.take(id))
            timer->deleteLater();
    }

private:
    TimerId start(std::chrono::milliseconds delay, Callback fn, bool once)
    {
        const TimerId id = ++m_next;
        auto *timer = new QTimer;
        timer->setSingleShot(once);
        timer->setInterval(delay);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, fn = std::move(fn)] {
            if (once) {
                // Taken out before `fn` runs, so cancelling this id inside `fn` does nothing. The
                // deletion is deferred because this lambda belongs to the timer's connection and
                // is still running.
                if (auto t = m_timers.take(id))
                    t->deleteLater();
            }
            fn();
        });
        m_timers.insert(id, timer);
        timer->start();
        return id;
    }

    TimerId m_next = 0;
    QHash<TimerId, QPointer<QTimer>> m_timers;
};

} // namespace

std::shared_ptr<SyncTimers> makeSystemSyncTimers()
{
    return std::make_shared<SystemSyncTimers>();
}
