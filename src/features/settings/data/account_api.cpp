/*
 * Sends the account requests through the shared ApiClient and reads each reply by its shape, so an
 * unexpected body becomes a defined result instead of a half-read one. Failures all go through
 * errorObject, which digs the server's error object out of a stored exception. verifyPin uses it
 * on what it catches itself, while updateProfile, changePin and fetchExport let their failures out
 * for the caller to pass to hasErrorBody or pinChangeFailure.
 */
#include "features/settings/data/account_api.h"

#include "core/network/api_client.h"

#include <QJsonValue>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The "error" object of a failed request's reply body, when there is one.
std::optional<QJsonObject> errorObject(std::exception_ptr failure)
{
    try {
        // Rethrowing is the way to get at the type held by an exception_ptr; a null one must not
        // be rethrown, so it falls to the none at the end.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiRequestError &e) {
        if (e.response() && e.response()->data.isObject()) {
            const QJsonValue error = e.response()->data.toObject().value(u"error"_s);
            if (error.isObject())
                return error.toObject();
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

AccountApi::AccountApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

QJsonObject AccountApi::profileBody(const QString &fullName, const QString &email)
{
    // An empty email goes out as JSON null, not as "", while the full name is sent as given, even
    // when empty.
    return QJsonObject{{u"fullName"_s, fullName}, {u"email"_s, email.isEmpty() ? QJsonValue() : QJsonValue(email)}};
}

QCoro::Task<std::optional<QJsonObject>> AccountApi::updateProfile(QString fullName, QString email)
{
    auto request = m_api->client().patch(u"/auth/profile"_s, profileBody(fullName, email));
    const ApiResponse response = co_await std::move(request);
    if (response.data.isObject()) {
        const QJsonValue data = response.data.toObject().value(u"data"_s);
        if (data.isObject() && data.toObject().value(u"user"_s).isObject())
            co_return data.toObject().value(u"user"_s).toObject();
    }
    co_return std::nullopt;
}

QCoro::Task<PinVerdict> AccountApi::verifyPin(QString pin)
{
    try {
        auto request = m_api->client().post(u"/auth/verify-pin"_s, QJsonObject{{u"pin"_s, pin}});
        const ApiResponse response = co_await std::move(request);
        if (response.data.isObject()) {
            const QJsonValue data = response.data.toObject().value(u"data"_s);
            const QJsonValue valid = data.toObject().value(u"valid"_s);
            // A "valid" that is not a boolean, such as "true" in quotes, gives Unknown rather than
            // Wrong.
            if (data.isObject() && valid.isBool())
                co_return valid.toBool() ? PinVerdict::Correct : PinVerdict::Wrong;
        }
    } catch (...) {
        // Only this code means Locked; a lost connection or any other error body drops through to
        // Unknown.
        if (errorObject(std::current_exception()).value_or(QJsonObject()).value(u"code"_s).toString() ==
            u"ACCOUNT_LOCKED"_s)
            co_return PinVerdict::Locked;
    }
    co_return PinVerdict::Unknown;
}

QCoro::Task<> AccountApi::changePin(QString currentPin, QString newPin, bool salesperson)
{
    const QString path = salesperson ? u"/auth/salesperson/change-pin"_s : u"/auth/change-pin"_s;
    auto request = m_api->client().post(path, QJsonObject{{u"currentPin"_s, currentPin}, {u"newPin"_s, newPin}});
    co_await std::move(request);
}

QCoro::Task<QJsonObject> AccountApi::fetchExport()
{
    auto request = m_api->client().get(u"/account/export"_s);
    const ApiResponse response = co_await std::move(request);
    // updateProfile answers none for such a reply, but here there would be nothing to export, so
    // it counts as a failure.
    if (!response.data.isObject())
        throw std::runtime_error("The export reply holds no object");
    co_return response.data.toObject();
}

bool AccountApi::hasErrorBody(std::exception_ptr failure)
{
    return errorObject(failure).has_value();
}

PinChangeFailure AccountApi::pinChangeFailure(std::exception_ptr failure)
{
    const auto error = errorObject(failure);
    if (!error)
        return PinChangeFailure::Unreachable;
    // A missing or non-text code reads as an empty string, matches none of the names and ends as
    // Refused.
    const QString code = error->value(u"code"_s).toString().toUpper();
    if (code == u"WRONG_CURRENT_PIN"_s)
        return PinChangeFailure::WrongCurrentPin;
    if (code == u"PIN_REUSE_NOT_ALLOWED"_s)
        return PinChangeFailure::PinReuse;
    if (code == u"INVALID_PIN_FORMAT"_s)
        return PinChangeFailure::InvalidFormat;
    return PinChangeFailure::Refused;
}
