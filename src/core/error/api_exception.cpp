#include "core/error/api_exception.h"

#include "core/error/bootstrap_strings.h"
#include "core/network/http_client.h"

#include <QJsonObject>

namespace {
const QString kSessionExpiredEn = QStringLiteral("Session expired. Please sign in again.");

std::optional<int> optionalInt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isDouble())
        return v.toInt();
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}
} // namespace

ApiException::ApiException(QString code_, QString message_, std::optional<int> statusCode_,
                           std::optional<int> attemptsRemaining_, std::optional<int> lockedMinutes_)
    : code(std::move(code_)), message(std::move(message_)), statusCode(statusCode_),
      attemptsRemaining(attemptsRemaining_), lockedMinutes(lockedMinutes_)
{
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(") + code + QStringLiteral("): ") + message;
}

const char *ApiException::what() const noexcept
{
    try {
        m_what = toString().toUtf8();
    } catch (...) {
        return "ApiException";
    }
    return m_what.constData();
}

ApiException ApiException::fromDioError(const ApiRequestError &error)
{
    try {
        const auto &response = error.response();
        if (response && response->data.isObject()) {
            const QJsonObject body = response->data.toObject();
            const QJsonValue err = body.value(QStringLiteral("error"));
            if (err.isObject()) {
                const QJsonObject e = err.toObject();
                const QJsonValue codeValue = e.value(QStringLiteral("code"));
                const QJsonValue messageValue = e.value(QStringLiteral("message"));
                QString code = codeValue.isString() ? codeValue.toString() : QStringLiteral("SERVER_ERROR");
                QString message =
                    messageValue.isString() ? messageValue.toString() : QStringLiteral("An unexpected error occurred");
                const QString lower = message.toLower();
                if (code == QLatin1String("missing_token") || code == QLatin1String("token_expired") ||
                    code == QLatin1String("invalid_token") || lower.contains(QLatin1String("authorization header")) ||
                    lower.contains(QLatin1String("token has expired")))
                    message = kSessionExpiredEn;
                return ApiException(code, message, response->statusCode,
                                    optionalInt(e, QStringLiteral("attemptsRemaining")),
                                    optionalInt(e, QStringLiteral("lockedMinutes")));
            }
            if (err.isString()) {
                QString message = err.toString();
                const QString lower = message.toLower();
                if (lower.contains(QLatin1String("authorization header")) ||
                    lower.contains(QLatin1String("invalid token")))
                    message = kSessionExpiredEn;
                return ApiException(QStringLiteral("SERVER_ERROR"), message, response->statusCode);
            }
        }
        const BootstrapStrings s = kivoStrings();
        switch (error.kind()) {
        case ApiErrorKind::connectionTimeout:
        case ApiErrorKind::sendTimeout:
        case ApiErrorKind::receiveTimeout:
            return ApiException(QStringLiteral("TIMEOUT"), s.requestTimedOut());
        case ApiErrorKind::connectionError:
            return ApiException(QStringLiteral("CONNECTION_ERROR"), s.cannotReachServer());
        default:
            return ApiException(QStringLiteral("SERVER_ERROR"),
                                error.message().isEmpty() ? s.unexpectedError() : error.message(), error.statusCode());
        }
    } catch (...) {
        return ApiException(QStringLiteral("SERVER_ERROR"), QStringLiteral("An unexpected error occurred"));
    }
}

QString ApiException::safeMessage(const ApiException &e)
{
    try {
        return safeMessage(e, kivoStrings());
    } catch (...) {
        return QStringLiteral("Something went wrong.\nPlease try again.");
    }
}

QString ApiException::safeMessage(const ApiException &e, const BootstrapStrings &s)
{
    try {
        const QString &c = e.code;
        if (c == QLatin1String("WRONG_PIN") || c == QLatin1String("ACCOUNT_LOCKED") ||
            c == QLatin1String("PIN_NOT_SET") || c == QLatin1String("USER_NOT_FOUND")) {
            const QString m = e.message.trimmed();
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
        if (e.statusCode && *e.statusCode >= 500)
            return s.somethingWentWrong();
        return s.couldNotSave();
    } catch (...) {
        return QStringLiteral("Something went wrong.\nPlease try again.");
    }
}

QString ApiException::safeMessage(const std::exception &error)
{
    try {
        if (const auto *api = dynamic_cast<const ApiException *>(&error))
            return safeMessage(*api);
        if (const auto *request = dynamic_cast<const ApiRequestError *>(&error))
            return safeMessage(fromDioError(*request));
        return kivoStrings().somethingWentWrong();
    } catch (...) {
        return QStringLiteral("Something went wrong.\nPlease try again.");
    }
}

QString ApiException::safeMessage(const std::exception_ptr &error)
{
    try {
        if (auto api = from(error))
            return safeMessage(*api);
        return kivoStrings().somethingWentWrong();
    } catch (...) {
        return QStringLiteral("Something went wrong.\nPlease try again.");
    }
}

std::optional<ApiException> ApiException::from(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e;
    } catch (const ApiRequestError &e) {
        return fromDioError(e);
    } catch (...) {
        return std::nullopt;
    }
}
