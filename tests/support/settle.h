#pragma once

#include "core/network/http_client.h"

#include <QObject>
#include <QTest>
#include <QTimer>

// Waits until the event loop has run what is queued now: the calls posted to it, the
// zero-timers started (a coroutine's sleepFor(0) among them) and what those queue in turn,
// for `turns` turns of the loop. A zero-timer started after an action fires after the
// zero-timers the action started, and each turn runs the posted calls first.
//
// A check that something does NOT happen waits on this rather than on a sleep: once it is
// true, whatever the action queued has had its chance to happen.
inline bool waitQueuedRun(int turns = 3, int timeoutMs = 5000)
{
    QTimer turn;
    turn.setInterval(0);
    int fired = 0;
    QObject::connect(&turn, &QTimer::timeout, &turn, [&] {
        if (++fired >= turns)
            turn.stop();
    });
    turn.start();
    return QTest::qWaitFor([&] { return fired >= turns; }, timeoutMs);
}

// Waits until what is queued now has run (see waitQueuedRun) and no HTTP request of the
// process is still under way: a request the action started has then reached the backend
// and been answered, so the backend's log and the screen show everything it did.
inline bool waitRequestsSettled(int timeoutMs = 10000)
{
    return waitQueuedRun(3, timeoutMs) &&
           QTest::qWaitFor([] { return HttpClient::requestsInFlight() == 0; }, timeoutMs) &&
           waitQueuedRun(3, timeoutMs);
}
