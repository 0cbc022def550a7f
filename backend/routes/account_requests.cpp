#include "routes/account_requests.h"

namespace BackendAccounts {

QString textField(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : QString();
}

BackendReply validationError(const QString &message)
{
    return BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"), message);
}

BackendReply needJsonBody()
{
    return validationError(QStringLiteral("A JSON object body is required"));
}

BackendReply invalidSetupToken()
{
    return BackendReply::error(401, QStringLiteral("INVALID_SETUP_TOKEN"),
                               QStringLiteral("This step has expired. Please start again."));
}

std::expected<QString, BackendReply> phoneOf(const BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return std::unexpected(needJsonBody());
    const QString phone = textField(r.json(), "phone");
    if (!validPhone(phone))
        return std::unexpected(validationError(QStringLiteral("A phone number in international form is required")));
    return phone;
}

std::expected<PinChange, BackendReply> takePinChange(BackendServer &server, const BackendRequest &r,
                                                     const char *tokenField, const QString &purpose)
{
    if (!r.bodyIsJsonObject())
        return std::unexpected(needJsonBody());
    const QString pin = textField(r.json(), "pin");
    if (!validPin(pin))
        return std::unexpected(validationError(QStringLiteral("The PIN must have 4 digits")));
    const auto token = takeSetupToken(server, textField(r.json(), tokenField), {purpose});
    if (!token)
        return std::unexpected(invalidSetupToken());
    return PinChange{pin, *token};
}

void addAccountRoute(BackendServer &server, const QByteArray &method, const QString &pattern, RouteAccess access,
                     AccountHandler handler)
{
    server.addRoute(method, pattern, access,
                    [&server, handler](BackendRequest &request) { return handler(server, request); });
}

} // namespace BackendAccounts
