/*
 * Sends a phone code and has it checked through two POSTs, each on an HTTP client built for that
 * one call. Success needs a non-empty string in the reply's "data" object; an API error goes
 * through failureOf, and any other outcome becomes a default Failure. sendCode yields the
 * verificationId that verifyCode needs beside the typed code, and verifyCode yields a proof. The
 * object keeps only the base URL, so the caller carries the id and the resend token between calls.
 */
#include "features/auth/data/backend_phone_verifier.h"

#include "core/error/api_exception.h"
#include "core/network/http_client.h"

#include <QJsonObject>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

std::unique_ptr<HttpClient> bareClient(const QString &baseUrl)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = std::chrono::seconds(15);
    options.receiveTimeout = std::chrono::seconds(30);
    options.headers.insert("Content-Type", "application/json");
    options.headers.insert("Accept", "application/json");
    return std::make_unique<HttpClient>(options);
}

std::optional<QJsonObject> dataOf(const ApiResponse &r)
{
    // toObject() gives an empty object for a body that is not one, so a list or plain text ends as
    // nullopt here instead of failing.
    const QJsonValue data = r.data.toObject().value(u"data"_s);
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}

PhoneVerifier::Failure failureOf(const ApiRequestError &e)
{
    const ApiException api = ApiException::fromDioError(e);
    // A reply from the service with its own error code is the service refusing; a missing
    // reply (no connection, time-out) is not.
    const bool fromService = e.response().has_value() && e.response()->data.isObject();
    // The service drops a code that is too old or was tried wrongly too often.
    const bool gone = fromService && (api.code == u"CODE_EXPIRED"_s || api.statusCode == 429);
    // Text is passed on only when the service wrote some. A 429 with a blank message falls through
    // to the last return, which still reports it as gone.
    if (fromService && !api.message.trimmed().isEmpty())
        return {api.message.trimmed(), true, gone};
    return {QString(), false, gone};
}

} // namespace

BackendPhoneVerifier::BackendPhoneVerifier(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {}

QCoro::Task<std::expected<PhoneVerifier::CodeSent, PhoneVerifier::Failure>>
BackendPhoneVerifier::sendCode(QString phoneNumber, std::optional<QString> resendToken)
{
    // Held in the coroutine frame, so the client lives until the awaited reply is in.
    auto client = bareClient(m_baseUrl);
    QJsonObject body;
    body.insert(u"phone"_s, phoneNumber);
    if (resendToken && !resendToken->isEmpty())
        body.insert(u"resendToken"_s, *resendToken);
    try {
        const ApiResponse r = co_await client->post(u"/phone-verification/send"_s, body);
        const auto data = dataOf(r);
        // A missing "data", a missing member and a value that is not a string all become an empty
        // id, so one test covers them.
        const QString id = data ? data->value(u"verificationId"_s).toString() : QString();
        if (id.isEmpty())
            co_return std::unexpected(Failure{});
        // A non-empty id proves that data is set. A missing resendToken gives an empty string,
        // which a later sendCode leaves out of its body.
        co_return CodeSent{id, data->value(u"resendToken"_s).toString()};
    } catch (const ApiRequestError &e) {
        co_return std::unexpected(failureOf(e));
    } catch (...) {
        co_return std::unexpected(Failure{});
    }
}

QCoro::Task<std::expected<QString, PhoneVerifier::Failure>> BackendPhoneVerifier::verifyCode(QString verificationId,
                                                                                             QString code)
{
    auto client = bareClient(m_baseUrl);
    try {
        QJsonObject body;
        body.insert(u"verificationId"_s, verificationId);
        body.insert(u"code"_s, code);
        const ApiResponse r = co_await client->post(u"/phone-verification/check"_s, body);
        const auto data = dataOf(r);
        const QString proof = data ? data->value(u"proof"_s).toString() : QString();
        if (proof.isEmpty())
            co_return std::unexpected(Failure{});
        co_return proof;
    } catch (const ApiRequestError &e) {
        co_return std::unexpected(failureOf(e));
    } catch (...) {
        co_return std::unexpected(Failure{});
    }
}
