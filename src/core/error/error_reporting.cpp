/*
 * Passes non-fatal errors to one process-wide reporter and turns exceptions and call stacks into
 * text for it. Until a reporter is installed, reports are dropped. The private logging functions
 * add a guard around this, so that logging from a catch block cannot raise a second error.
 */
#include "core/error/error_reporting.h"

#include "core/error/api_exception.h"

#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <execinfo.h>

namespace {
NonFatalReporter &reporterSlot()
{
    static NonFatalReporter reporter;
    return reporter;
}
} // namespace

void setNonFatalReporter(NonFatalReporter reporter)
{
    reporterSlot() = std::move(reporter);
}

void reportNonFatal(const QString &error, const QString &stackTrace, const QString &reason)
{
    const NonFatalReporter &reporter = reporterSlot();
    if (!reporter)
        return;
    reporter(error, stackTrace, reason);
}

void logErrorPrivately(const QString &error)
{
    // Guards against a reporter that throws as well as against failures while the text is built.
    try {
        reportNonFatal(error);
    } catch (...) {
    }
}

void logErrorPrivately(const std::exception_ptr &error)
{
    try {
        reportNonFatal(describeError(error));
    } catch (...) {
    }
}

QString describeError(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("(no error)");
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr; ApiException must be
        // caught before its base std::exception.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString currentStackTrace(int maxFrames)
{
    void *frames[64];
    // Keeps the count within the array: 0 becomes 1 and 100 becomes 64.
    const int count = backtrace(frames, std::clamp(maxFrames, 1, 64));
    char **symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    QStringList lines;
    // Frame 0 is this function itself, so it is left out.
    for (int i = 1; i < count; ++i)
        lines << QString::fromLocal8Bit(symbols[i]);
    // The symbol texts live in the same block as the array, so this one call releases them all,
    // after they have been copied.
    std::free(symbols);
    return lines.join(QLatin1Char('\n'));
}
