/*
 * Reduces errors from the network, the database, the box store and secure storage to one Failure
 * value, and later words that value for a user or a log. Sorting happens once, when the Failure is
 * built; wording then looks at the code of a failed request first and at the kind only when there
 * is no code. The conversion and the wording both end in a catch-all, so they can be used while
 * another error is being handled.
 */
#include "core/error/failure.h"

#include "core/error/api_exception.h"
#include "core/error/bootstrap_strings.h"
#include "core/error/error_reporting.h"
#include "core/storage/box_store.h"
#include "core/storage/database/database_error.h"
#include "core/storage/secure_storage_service.h"

namespace {

// A known code outranks the HTTP status, being the more precise of the two: "NOT_FOUND" with 500
// is notFound. Any other code falls through to the status, so "SERVER_ERROR" with 404 is also
// notFound, with 503 it is server, and without a status it is unknown.
FailureKind kindOf(const QString &c, std::optional<int> status)
{
    if (c == QLatin1String("TIMEOUT"))
        return FailureKind::timeout;
    if (c == QLatin1String("CONNECTION_ERROR"))
        return FailureKind::offline;
    if (c == QLatin1String("UNAUTHORIZED") || c == QLatin1String("token_expired") ||
        c == QLatin1String("missing_token") || c == QLatin1String("invalid_token"))
        return FailureKind::unauthorised;
    if (c == QLatin1String("FORBIDDEN"))
        return FailureKind::forbidden;
    if (c == QLatin1String("NOT_FOUND"))
        return FailureKind::notFound;
    if (c == QLatin1String("INSUFFICIENT_STOCK"))
        return FailureKind::conflict;
    // 0 stands for a missing status and matches no case.
    switch (status.value_or(0)) {
    case 400:
    case 422:
        return FailureKind::invalidInput;
    case 401:
        return FailureKind::unauthorised;
    case 403:
        return FailureKind::forbidden;
    case 404:
        return FailureKind::notFound;
    case 409:
        return FailureKind::conflict;
    default:
        break;
    }
    if (status && *status >= 500)
        return FailureKind::server;
    return FailureKind::unknown;
}

const char *kindName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::offline:
        return "offline";
    case FailureKind::timeout:
        return "timeout";
    case FailureKind::unauthorised:
        return "unauthorised";
    case FailureKind::forbidden:
        return "forbidden";
    case FailureKind::notFound:
        return "notFound";
    case FailureKind::conflict:
        return "conflict";
    case FailureKind::invalidInput:
        return "invalidInput";
    case FailureKind::server:
        return "server";
    case FailureKind::storage:
        return "storage";
    case FailureKind::dependencyNotReady:
        return "dependencyNotReady";
    case FailureKind::unknown:
        break;
    }
    return "unknown";
}

} // namespace

Failure Failure::of(FailureKind kind, QString reason)
{
    Failure f;
    f.kind = kind;
    f.reason = std::move(reason);
    return f;
}

Failure Failure::fromApi(const ApiException &error)
{
    Failure f;
    f.kind = kindOf(error.code, error.statusCode);
    f.code = error.code;
    f.message = error.message;
    f.statusCode = error.statusCode;
    f.attemptsRemaining = error.attemptsRemaining;
    f.lockedMinutes = error.lockedMinutes;
    return f;
}

// Tries the REST errors first, through ApiException::from, and then sorts the rest by catch
// clause. Whatever matches nothing, including a null pointer, ends as a default Failure of kind
// unknown.
Failure Failure::from(const std::exception_ptr &error)
{
    try {
        if (auto api = ApiException::from(error))
            return fromApi(*api);
        // ApiException::from gives none for a null pointer as well as for a foreign error, so null
        // has to be ruled out here: rethrowing a null exception_ptr is undefined behaviour.
        if (!error)
            return {};
        std::rethrow_exception(error);
    } catch (const FailureError &e) {
        // The failure was already sorted where it was thrown and is passed on whole, with its
        // reason.
        return e.failure();
    } catch (const DatabaseError &e) {
        Failure f = of(FailureKind::storage);
        f.storageProblem = storageProblemOf(e);
        return f;
    } catch (const BoxError &) {
        return of(FailureKind::storage);
    } catch (const SecureStorageError &) {
        return of(FailureKind::storage);
    } catch (...) {
    }
    return {};
}

QString Failure::wording(const BootstrapStrings &s, FailureWording how) const
{
    try {
        // The brief form ignores the code and goes by kind alone; a timeout counts as having no
        // connection.
        if (how == FailureWording::brief) {
            if (kind == FailureKind::offline || kind == FailureKind::timeout)
                return s.noInternetConnection();
            return s.somethingWentWrongTryAgain();
        }
        if (!code.isEmpty()) {
            const QString &c = code;
            if (c == QLatin1String("WRONG_PIN") || c == QLatin1String("ACCOUNT_LOCKED") ||
                c == QLatin1String("PIN_NOT_SET") || c == QLatin1String("USER_NOT_FOUND")) {
                // For these four codes the backend's message is shown as it came, trimmed; a blank
                // one is replaced so that the user never sees an empty text.
                const QString m = message.trimmed();
                return m.isEmpty() ? s.somethingWentWrong() : m;
            }
            if (c == QLatin1String("TIMEOUT"))
                return s.requestTimedOut();
            if (c == QLatin1String("CONNECTION_ERROR"))
                return s.cannotReachServer();
            if (c == QLatin1String("UNAUTHORIZED") || c == QLatin1String("token_expired") ||
                c == QLatin1String("missing_token") || c == QLatin1String("invalid_token"))
                return s.sessionExpired();
            if (c == QLatin1String("FORBIDDEN"))
                return s.notAllowed();
            if (c == QLatin1String("NOT_FOUND"))
                return s.notFoundMessage();
            if (c == QLatin1String("RATE_LIMITED"))
                return s.tooManyAttempts();
            if (c == QLatin1String("INSUFFICIENT_STOCK"))
                return s.notEnoughStock();
            if (statusCode && *statusCode >= 500)
                return s.somethingWentWrong();
            // Any remaining code without a 5xx status lands here, for instance "SERVER_ERROR" with
            // 400.
            return s.couldNotSave();
        }
        // Only failures without a code get this far, such as those made by Failure::of. Kinds with
        // no sentence of their own, like storage or conflict, share the general one.
        switch (kind) {
        case FailureKind::offline:
            return s.cannotReachServer();
        case FailureKind::timeout:
            return s.requestTimedOut();
        case FailureKind::unauthorised:
            return s.sessionExpired();
        case FailureKind::forbidden:
            return s.notAllowed();
        case FailureKind::notFound:
            return s.notFoundMessage();
        default:
            return s.somethingWentWrong();
        }
    } catch (...) {
        // A literal rather than a getter of s, since a getter may be what has just thrown.
        return QStringLiteral("Something went wrong.\nPlease try again.");
    }
}

QString Failure::toString() const
{
    // All five values go in through a single arg() call, so a "%1" inside a backend message is
    // left as text and not filled in by a later replacement.
    return QStringLiteral("Failure(%1, %2, %3, %4): %5")
        .arg(QLatin1String(kindName(kind)), code, statusCode ? QString::number(*statusCode) : QStringLiteral("-"),
             reason, message);
}

// The base class is initialised before m_failure, so toString() still reads the full failure
// before it is moved into the member.
FailureError::FailureError(Failure failure, const QString &detail)
    : std::runtime_error((detail.isEmpty() ? failure.toString() : detail).toStdString()), m_failure(std::move(failure))
{
}

void logFailurePrivately(const std::exception_ptr &error)
{
    logErrorPrivately(error);
}
