#pragma once

#include <QDateTime>
#include <chrono>
#include <functional>
#include <memory>

class QObject;

// The timers and the clock of the sync worker, behind an interface so that tests can move
// time by hand: the 30 s tick, the follow-up timer and "now".
class SyncTimers {
public:
    using Callback = std::function<void()>;
    using TimerId = quint64;

    virtual ~SyncTimers() = default;

    virtual QDateTime now() const = 0;
    // Calls `fn` once after `delay`; the id cancels it.
    virtual TimerId startOneShot(std::chrono::milliseconds delay, Callback fn) = 0;
    // Calls `fn` every `interval` until cancelled.
    virtual TimerId startPeriodic(std::chrono::milliseconds interval, Callback fn) = 0;
    // Cancelling an id that fired (one-shot) or was cancelled already does nothing.
    virtual void cancel(TimerId id) = 0;
};

// Real timers (QTimer) and the system clock.
std::shared_ptr<SyncTimers> makeSystemSyncTimers();
