/*
 * Shared steps of the account handlers: reading the JSON body, building refusals, and checking
 * PINs and one-time tokens. A step that can be refused hands back a finished reply in place of its
 * value, so a handler returns that reply unchanged. Handlers are plain functions, and
 * addAccountRoute ties them to the server they work on.
 */
#include "routes/account_requests.h"

#include <QDateTime>

namespace BackendAccounts {

QString textField(const QJsonObject &o, const char *key)
{
    // A number is not converted: {"pin": 1234} reads as empty, just like a missing field.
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
    // The PIN is checked before the token is taken, because taking uses the token up: after a
    // badly formed PIN the same token still works for another try.
    if (!validPin(pin))
        return std::unexpected(validationError(QStringLiteral("The PIN must have 4 digits")));
    const auto token = takeSetupToken(server, textField(r.json(), tokenField), {purpose});
    if (!token)
        return std::unexpected(invalidSetupToken());
    return PinChange{pin, *token};
}

BackendReply lockedReply(qint64 lockedUntil)
{
    // Seconds are rounded up to whole minutes: 61 seconds left give (61 + 59) / 60 = 2. The lower
    // bound of 1 covers a lock that runs out just now, where 59 / 60 would give 0.
    const qint64 remaining = std::max<qint64>(1, (lockedUntil - QDateTime::currentSecsSinceEpoch() + 59) / 60);
    QJsonObject err{
        {QStringLiteral("code"), QStringLiteral("ACCOUNT_LOCKED")},
        {QStringLiteral("message"), QStringLiteral("Too many wrong PINs. Try again in %1 minutes.").arg(remaining)},
        {QStringLiteral("lockedMinutes"), static_cast<int>(remaining)}};
    return BackendReply::json(QJsonObject{{QStringLiteral("error"), err}}, 423);
}

std::optional<BackendReply> confirmPinRefusal(BackendServer &server, const Account &a, const QString &pin,
                                              const QString &wrongCode)
{
    const PinCheck check = checkPin(server, a, pin, kConfirmPinAttempts);
    if (check.outcome == PinCheck::Match)
        return std::nullopt;
    // Locked is answered apart from a wrong PIN because it carries an end time instead of a number
    // of attempts left.
    if (check.outcome == PinCheck::Locked)
        return lockedReply(check.lockedUntil);
    QJsonObject err{{QStringLiteral("code"), wrongCode},
                    {QStringLiteral("message"), QStringLiteral("Your current PIN is incorrect.")},
                    {QStringLiteral("attemptsRemaining"), check.attemptsLeft}};
    return BackendReply::json(QJsonObject{{QStringLiteral("error"), err}}, 403);
}

void addAccountRoute(BackendServer &server, const QByteArray &method, const QString &pattern, RouteAccess access,
                     AccountHandler handler, const MemberRight &right)
{
    // The handler is a function pointer and is copied; the server is captured by reference, so it
    // must outlive the route.
    server.addRoute(
        method, pattern, access, [&server, handler](BackendRequest &request) { return handler(server, request); },
        right);
}

} // namespace BackendAccounts
