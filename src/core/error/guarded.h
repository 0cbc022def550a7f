#pragma once

#include <QString>
#include <exception>
#include <qcoro/qcorotask.h>

// The guarded zone: anything that escapes an event handler or a task started without
// waiting is logged with its trace and the process keeps running.
namespace Guarded {

// Logs "[bootstrap] uncaught: <error>\n<trace>".
void logUncaught(const QString &error);
void logUncaught(std::exception_ptr error);

// Logs "<where> failed: <error>" for a failure the caller handles by carrying on (no trace,
// not counted as uncaught). Every catch-all that swallows a failure says so through this.
void logHandled(const QString &where, std::exception_ptr error);

// The current stack as text (best effort; empty when unavailable).
QString currentTrace();

// Starts a task without waiting for it; its failure is caught and logged as uncaught.
void startDetached(QCoro::Task<> task);

// Number of failures logged so far (diagnostics and tests).
int uncaughtCount();

} // namespace Guarded
