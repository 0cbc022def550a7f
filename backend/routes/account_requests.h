#pragma once

// What the account and store routes share: their handlers answer refusals with error
// replies (no transaction around them), and read trimmed texts from the body.
#include "account_store.h"
#include "backend_server.h"

#include <QJsonObject>
#include <QString>
#include <expected>

namespace BackendAccounts {

// A text field of the body, trimmed; empty when absent or not a text.
QString textField(const QJsonObject &o, const char *key);

// 400 "VALIDATION_ERROR" with the message.
BackendReply validationError(const QString &message);
// The validation error for a body that is not a JSON object.
BackendReply needJsonBody();
// 401 "INVALID_SETUP_TOKEN": a step of sign-up, PIN reset or first sign-in came too late.
BackendReply invalidSetupToken();

// The body's phone number in international form, or the refusal (a body that is not an
// object, a number that is not one).
std::expected<QString, BackendReply> phoneOf(const BackendRequest &r);

// A new PIN ("pin") and the one-time token of the purpose that allows it (in `tokenField`),
// taken (it cannot be used again); or the refusal.
struct PinChange {
    QString pin;
    SetupToken token;
};
std::expected<PinChange, BackendReply> takePinChange(BackendServer &server, const BackendRequest &r,
                                                     const char *tokenField, const QString &purpose);

// 423 "ACCOUNT_LOCKED" with the minutes left ("lockedMinutes").
BackendReply lockedReply(qint64 lockedUntil);

// A PIN the signed-in user gives to confirm a change of their own account (never 401, which
// a client takes for an expired session): none when it matches; else 403 with `wrongCode`
// and "attemptsRemaining", or 423 when the account is or becomes locked.
std::optional<BackendReply> confirmPinRefusal(BackendServer &server, const Account &a, const QString &pin,
                                              const QString &wrongCode);

using AccountHandler = BackendReply (*)(BackendServer &, BackendRequest &);
void addAccountRoute(BackendServer &server, const QByteArray &method, const QString &pattern, RouteAccess access,
                     AccountHandler handler, const MemberRight &right = MemberRight::anyMember());

} // namespace BackendAccounts
