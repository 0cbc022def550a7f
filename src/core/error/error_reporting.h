#pragma once

#include <QString>
#include <exception>
#include <functional>

// Non-fatal error reports go to the crash reporter when one has been installed in this
// process; the desktop installs none, so by default nothing happens.
using NonFatalReporter = std::function<void(const QString &error, const QString &stackTrace, const QString &reason)>;
void setNonFatalReporter(NonFatalReporter reporter);

// Records the error as non-fatal with the stack trace (the current one when empty, where
// the platform can give it) and the reason. Does nothing without a reporter.
void reportNonFatal(const QString &error, const QString &stackTrace = {}, const QString &reason = {});

// Hands the error to reportNonFatal without a stack trace; never fails and never shows
// anything to the user.
void logErrorPrivately(const QString &error);
void logErrorPrivately(const std::exception_ptr &error);

// The calling thread's stack as text (one frame a line, at most `maxFrames`), where the
// platform can give it.
QString currentStackTrace(int maxFrames = 64);

// A description of an error for logs and reports (never a request body or header).
QString describeError(const std::exception_ptr &error);
