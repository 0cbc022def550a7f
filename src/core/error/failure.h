#pragma once

#include "core/error/bootstrap_strings.h"
#include "core/error/error_kind.h"

#include <QString>
#include <exception>
#include <optional>
#include <stdexcept>

class ApiException;

// How much a screen says of a failure: the full sentence of its kind, or the brief one of the
// credit, change-note, invoice and rejected-items screens ("No internet connection" for a
// failure to reach the server, else "Something went wrong. Try again").
enum class FailureWording { full, brief };

// The failure side of a two-sided result (`std::expected<T, Failure>`): no sentence, only what
// a screen needs to word it in its own language.
struct Failure {
    FailureKind kind = FailureKind::unknown;
    // The backend's code ("NOT_FOUND", "INSUFFICIENT_STOCK" …) or the REST client's
    // ("TIMEOUT", "CONNECTION_ERROR", "SERVER_ERROR"); empty when no request failed.
    QString code;
    // The backend's own message, as it sent it (shown only where the backend words it for
    // the user, e.g. the PIN log-in's lock-out).
    QString message;
    std::optional<int> statusCode;
    std::optional<int> attemptsRemaining;
    std::optional<int> lockedMinutes;
    // The call site's own case (an identifier its feature's strings word), empty for none.
    QString reason;
    // For the storage kind: why the data could not be written, as far as the system tells.
    StorageProblem storageProblem = StorageProblem::none;

    bool operator==(const Failure &) const = default;

    static Failure of(FailureKind kind, QString reason = {});
    // A failed request: the kind follows the code, else the HTTP status.
    static Failure fromApi(const ApiException &error);
    // Any error: an ApiException or REST client error as fromApi, a local storage error as
    // `storage` (with its problem), a FailureError as the failure it carries, anything else (or
    // none) as `unknown`. Never throws.
    static Failure from(const std::exception_ptr &error);
    // from(std::current_exception()), for a catch block.
    static Failure fromCurrent() { return from(std::current_exception()); }

    // The sentence for the user in the language of `strings` (a screen's own): in full, a
    // failed request by its code (the backend's own words only for the PIN and account codes),
    // else by kind; briefly, whether the server could be reached. Never empty and never throws;
    // the call site's own case is for the caller to word first. Screens call failureText.
    QString wording(const BootstrapStrings &strings, FailureWording how = FailureWording::full) const;
    // The failure for a log: "Failure(<kind>, <code>, <status>, <reason>): <message>" (no
    // request body or header).
    QString toString() const;
};

// An error the data and domain layers throw when what went wrong is a kind, not a request's or
// the database's own failure: it carries the failure (kind and reason). Its what() (the detail,
// else the failure's toString) is for logs and the sync queue's record, never for a screen.
class FailureError : public std::runtime_error {
public:
    explicit FailureError(Failure failure, const QString &detail = {});
    const Failure &failure() const { return m_failure; }

private:
    Failure m_failure;
};

// The one way a screen words a failure: in the language of the screen's texts (a StringTable,
// AppLocalizations, or anything with isFrench()). A call site's own case (`reason`) is worded
// by its feature's table first.
template <class Texts>
QString failureText(const Failure &failure, const Texts &texts, FailureWording how = FailureWording::full)
{
    return failure.wording(BootstrapStrings{texts.isFrench()}, how);
}
inline QString failureText(const Failure &failure, const BootstrapStrings &strings,
                           FailureWording how = FailureWording::full)
{
    return failure.wording(strings, how);
}
// The same for a caught error (Failure::from); the error goes to the private log first.
void logFailurePrivately(const std::exception_ptr &error);
inline QString failureText(const std::exception_ptr &error, const BootstrapStrings &strings,
                           FailureWording how = FailureWording::full)
{
    logFailurePrivately(error);
    return Failure::from(error).wording(strings, how);
}
template <class Texts>
QString failureText(const std::exception_ptr &error, const Texts &texts, FailureWording how = FailureWording::full)
{
    logFailurePrivately(error);
    return failureText(Failure::from(error), texts, how);
}
