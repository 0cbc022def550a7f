/*
 * Turns failures of the REST client into ApiException, the one error form that Failure::fromApi
 * takes. A reply whose body carries an "error" entry supplies the code and message itself;
 * otherwise the kind of transport failure picks a client code and a sentence in the user's
 * language. The other entry point, from, takes a type-erased exception and either copies it,
 * converts it or reports that it does not belong to this layer.
 */
#include "core/error/api_exception.h"

#include "core/error/bootstrap_strings.h"
#include "core/network/http_client.h"

#include <QJsonObject>

namespace {
const QString kSessionExpiredEn = QStringLiteral("Session expired. Please sign in again.");

// Accepts a JSON number or a text holding one, because either form may stand for a counter: 3 and
// " 3 " both give 3, while "soon", null or an absent key give none. None therefore stays distinct
// from a real 0.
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

// The text is kept in a member because the caller gets a bare pointer: it stays valid until the
// next what() on this object or the object's end. Building it allocates and could throw, which
// noexcept would turn into termination, hence the fixed fallback.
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
                // A missing or non-text code or message gets its own default, so one malformed
                // field does not discard the other.
                QString code = codeValue.isString() ? codeValue.toString() : QStringLiteral("SERVER_ERROR");
                QString message =
                    messageValue.isString() ? messageValue.toString() : QStringLiteral("An unexpected error occurred");
                const QString lower = message.toLower();
                // Only the message is replaced; the code stays as the backend sent it. For
                // example, code "token_expired" with status 401 keeps both and only gets the
                // session sentence.
                if (code == QLatin1String("missing_token") || code == QLatin1String("token_expired") ||
                    code == QLatin1String("invalid_token") || lower.contains(QLatin1String("authorization header")) ||
                    lower.contains(QLatin1String("token has expired")))
                    message = kSessionExpiredEn;
                return ApiException(code, message, response->statusCode,
                                    optionalInt(e, QStringLiteral("attemptsRemaining")),
                                    optionalInt(e, QStringLiteral("lockedMinutes")));
            }
            // The shorter body form, where "error" is the sentence itself: there is no code to
            // read, so the status passed along is what lets kindOf in failure.cpp choose a kind.
            if (err.isString()) {
                QString message = err.toString();
                const QString lower = message.toLower();
                if (lower.contains(QLatin1String("authorization header")) ||
                    lower.contains(QLatin1String("invalid token")))
                    message = kSessionExpiredEn;
                return ApiException(QStringLiteral("SERVER_ERROR"), message, response->statusCode);
            }
        }
        // Reached without a reply, with a body that is not an object, or with an "error" that is
        // neither object nor text.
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
