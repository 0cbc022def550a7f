#pragma once

#include "core/error/bootstrap_strings.h"

#include <QString>
#include <exception>
#include <optional>

class ApiException;

// What went wrong, as far as a screen tells the cases apart.
enum class FailureKind {
    offline,      // the server could not be reached
    timeout,      // the server did not answer in time
    unauthorised, // the session is over: sign in again
    forbidden,    // the user may not do that
    notFound,     // the thing is no longer there
    conflict,     // the server refused it against what it holds (stock, duplicates)
    invalidInput, // what was given was refused (by the server, or before sending)
    server,       // the server failed (5xx) or answered something unreadable
    storage,      // the local database or store could not be read or written
    unknown,      // anything else
};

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

    bool operator==(const Failure &) const = default;

    static Failure of(FailureKind kind, QString reason = {});
    // A failed request: the kind follows the code, else the HTTP status.
    static Failure fromApi(const ApiException &error);
    // Any error: an ApiException or REST client error as fromApi, a local storage error as
    // `storage`, anything else (or none) as `unknown`. Never throws.
    static Failure from(const std::exception_ptr &error);
    // from(std::current_exception()), for a catch block.
    static Failure fromCurrent() { return from(std::current_exception()); }

    // The sentence for the user in the language of `strings` (a screen's own): a failed
    // request worded as ApiException::safeMessage words it, else by kind. Never empty and
    // never throws; the call site's own case is for the caller to word first.
    QString wording(const BootstrapStrings &strings) const;
    // The failure for a log: "Failure(<kind>, <code>, <status>, <reason>): <message>" (no
    // request body or header).
    QString toString() const;
};

// The failure worded in the language of a screen's texts (a StringTable, or anything with
// isFrench()); a call site's own case is worded by its feature's table first.
template <class Texts> QString failureText(const Failure &failure, const Texts &texts)
{
    return failure.wording(BootstrapStrings{texts.isFrench()});
}
