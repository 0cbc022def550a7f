/*
 * Logs failures instead of letting them end the process, and keeps uncaught ones apart from
 * handled ones. startDetached wraps a task in runGuarded, whose catch-all passes the exception to
 * logUncaught, which turns it into text, counts it and logs it with a trace; logHandled logs only
 * the text.
 */
#include "core/error/guarded.h"

#include "core/error/error_reporting.h"

#include <QDebug>

namespace Guarded {
namespace {
int g_uncaught = 0;

QString describe(std::exception_ptr error)
{
    try {
        // Rethrowing is the way to read an exception_ptr; a null one skips this and ends at the
        // last return.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
    return QStringLiteral("unknown exception");
}

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logUncaught(std::current_exception());
    }
}
} // namespace

QString currentTrace()
{
    return currentStackTrace(48);
}

void logUncaught(const QString &error)
{
    ++g_uncaught;
    qWarning().noquote() << QStringLiteral("[bootstrap] uncaught: ") + error + QLatin1Char('\n') + currentTrace();
}

void logUncaught(std::exception_ptr error)
{
    logUncaught(describe(error));
}

void logHandled(const QString &where, std::exception_ptr error)
{
    qInfo().noquote() << where + QStringLiteral(" failed: ") + describe(error);
}

void startDetached(QCoro::Task<> task)
{
    // The wrapper task owns the inner one; QCoro keeps a started task alive until done.
    runGuarded(std::move(task));
}

int uncaughtCount()
{
    return g_uncaught;
}

} // namespace Guarded
