#pragma once

#include <QString>
#include <exception>
#include <optional>

class ApiRequestError;

// The error of the REST layer: the backend's code and message (or a client code:
// "SERVER_ERROR", "TIMEOUT", "CONNECTION_ERROR"), the HTTP status when there was a reply,
// and the PIN log-in's lock-out counters. It is never shown as it stands: Failure::fromApi
// gives its kind, and a screen words that with failureText (core/error/failure.h).
class ApiException : public std::exception {
public:
    ApiException(QString code, QString message, std::optional<int> statusCode = std::nullopt,
                 std::optional<int> attemptsRemaining = std::nullopt, std::optional<int> lockedMinutes = std::nullopt);

    QString code;
    QString message;
    std::optional<int> statusCode;
    std::optional<int> attemptsRemaining;
    std::optional<int> lockedMinutes;

    // "ApiException(<code>): <message>"
    QString toString() const;
    const char *what() const noexcept override;

    // Any failure of the REST client as an ApiException. Never throws.
    static ApiException fromDioError(const ApiRequestError &error);

    // The error as an ApiException when it is one or a REST client error; else none.
    static std::optional<ApiException> from(const std::exception_ptr &error);

private:
    mutable QByteArray m_what;
};
