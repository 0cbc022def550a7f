// Sessions: owner and salesperson sign-in with a 4-digit PIN, PIN reset, a salesperson's
// first PIN, the token refresh, profile, sign-out and account deletion (with the stores the
// account owns). See account_store.h. A salesperson deactivated in their store, and now in
// none, is refused sign-in ("ACCOUNT_DEACTIVATED") until a store takes them back.
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"
#include "team_store.h"

#include <QDateTime>

using namespace BackendAccounts;

namespace {

// The shared 404 for a missing account. Its code stays the same while each caller words the
// message for the key it searched by: phone number, e-mail address or signed-in user.
BackendReply userNotFound(const QString &message)
{
    return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"), message);
}

// Tries the PIN on the account; the refusal when it does not match or the account is locked.
std::optional<BackendReply> pinRefusal(BackendServer &server, const Account &a, const QString &pin)
{
    // checkPin has three outcomes here: a match returns nothing and lets the caller go on, a lock
    // returns the time it ends, and what remains is handled as a wrong PIN with the attempts left.
    const PinCheck check = checkPin(server, a, pin);
    if (check.outcome == PinCheck::Match)
        return std::nullopt;
    if (check.outcome == PinCheck::Locked)
        return lockedReply(check.lockedUntil);
    // The count goes out twice: in the message, where 1 gives "1 attempt remaining" and 3 gives "3
    // attempts remaining", and as the number "attemptsRemaining", so that a client need not parse
    // the text.
    const int left = check.attemptsLeft;
    QJsonObject err{{QStringLiteral("code"), QStringLiteral("WRONG_PIN")},
                    {QStringLiteral("message"), left == 1
                                                    ? QStringLiteral("Wrong PIN. 1 attempt remaining.")
                                                    : QStringLiteral("Wrong PIN. %1 attempts remaining.").arg(left)},
                    {QStringLiteral("attemptsRemaining"), left}};
    // Built by hand because the error needs the extra "attemptsRemaining" field beside its code
    // and message.
    return BackendReply::json(QJsonObject{{QStringLiteral("error"), err}}, 401);
}

// A new PIN through a one-time token (a PIN reset, or a salesperson's first sign-in), then
// a new session.
BackendReply pinFromSetupToken(BackendServer &server, BackendRequest &r, const char *tokenField, const QString &purpose,
                               const QString &missing, bool salesperson)
{
    // The purpose separates the two flows: a reset passes "reset" and a salesperson's first
    // sign-in "first_login", each with its own body field for the token. A failure comes back as a
    // finished reply and is passed on unchanged.
    const auto change = takePinChange(server, r, tokenField, purpose);
    if (!change)
        return change.error();
    // The account is the one named by the token, not by anything else in the request, so the
    // caller cannot choose whose PIN is set.
    const auto a = findAccount(server, AccountKey::UserId, change->token.userId);
    if (!a)
        return userNotFound(missing);
    setPin(server, a->userId, hashPin(change->pin), salesperson);
    // The account was read before setPin, so it is read again here; the session payload must
    // describe it with its new PIN state, not the earlier copy.
    return BackendReply::data(sessionPayload(server, *findAccount(server, AccountKey::UserId, a->userId), salesperson));
}

// Exchanges a refresh token for a new pair. The client must keep both returned tokens, not just
// the access token. A "refreshToken" that is missing, blank or not a string reads as empty text
// and is answered as a validation error, before the database is asked.
BackendReply refresh(BackendServer &server, BackendRequest &r)
{
    const QString refreshToken = r.json().value(QStringLiteral("refreshToken")).toString().trimmed();
    if (refreshToken.isEmpty())
        return validationError(QStringLiteral("refreshToken is required"));
    const auto pair = server.db().rotateRefreshToken(refreshToken);
    if (!pair)
        return BackendReply::error(401, QStringLiteral("invalid_token"), QStringLiteral("Invalid refresh token"));
    return BackendReply::data(QJsonObject{{QStringLiteral("accessToken"), pair->accessToken},
                                          {QStringLiteral("refreshToken"), pair->refreshToken}});
}

// Tells the sign-in screen, before a PIN is typed, whether the number has an account and whether
// it is locked. An unknown number is a normal reply with "exists" false, not a 404.
BackendReply loginRequest(BackendServer &server, BackendRequest &r)
{
    const auto phone = phoneOf(r);
    if (!phone)
        return phone.error();
    const auto a = findAccount(server, AccountKey::Phone, *phone);
    QJsonObject data{{QStringLiteral("exists"), a.has_value()}, {QStringLiteral("locked"), false}};
    // lockedUntil is in seconds since the epoch and the lock ends at that very second: with
    // lockedUntil 1000, the account is locked at 999 and open at 1000. "lockedUntil" is sent only
    // while the lock holds.
    if (a && a->lockedUntil > QDateTime::currentSecsSinceEpoch()) {
        data.insert(QStringLiteral("locked"), true);
        data.insert(QStringLiteral("lockedUntil"), isoUtc(a->lockedUntil));
    }
    return BackendReply::data(data);
}

BackendReply login(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString phone = textField(r.json(), "phone");
    const QString pin = textField(r.json(), "pin");
    // Checked before the account is looked up, so a malformed PIN never reaches checkPin and
    // cannot count as a wrong attempt.
    if (!validPin(pin))
        return validationError(QStringLiteral("The PIN must have 4 digits"));
    const auto a = findAccount(server, AccountKey::Phone, phone);
    // A salesperson's account gets the same reply as an unknown number, and its PIN is not tried;
    // salespeople sign in by e-mail through salespersonLogin.
    if (!a || a->role == QLatin1String("salesperson"))
        return userNotFound(QStringLiteral("No account uses this number."));
    if (auto refused = pinRefusal(server, *a, pin))
        return *refused;
    return BackendReply::data(sessionPayload(server, *a, false));
}

BackendReply resetPin(BackendServer &server, BackendRequest &r)
{
    return pinFromSetupToken(server, r, "setupToken", QStringLiteral("reset"),
                             QStringLiteral("No account uses this number."), false);
}

// Tells a salesperson's sign-in screen which store and owner the address belongs to, and through
// "isFirstLogin" whether a new PIN will have to be chosen. An invalid address, an unknown one and
// an owner's account are all answered with "exists" false.
BackendReply salespersonLookup(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString email = textField(r.json(), "email");
    const auto a = validEmail(email) ? findAccount(server, AccountKey::Email, email) : std::nullopt;
    if (!a || a->role != QLatin1String("salesperson"))
        return BackendReply::data(QJsonObject{{QStringLiteral("exists"), false}});
    const QJsonArray stores = storeList(server, a->userId, EmployeeSettings::ForSalespersonAccount);
    // Only the first store of the list is shown. A salesperson in no store still gets "exists"
    // true, with the store's name and id empty.
    const QJsonObject store = stores.isEmpty() ? QJsonObject() : stores.first().toObject();
    QString ownerName;
    if (const auto owner = findAccount(server, AccountKey::UserId, store.value(QStringLiteral("ownerId")).toString()))
        ownerName = owner->fullName;
    return BackendReply::data(QJsonObject{{QStringLiteral("exists"), true},
                                          {QStringLiteral("storeName"), store.value(QStringLiteral("name")).toString()},
                                          {QStringLiteral("ownerName"), ownerName},
                                          {QStringLiteral("storeId"), store.value(QStringLiteral("id")).toString()},
                                          {QStringLiteral("isFirstLogin"), a->mustChangePin}});
}

BackendReply salespersonLogin(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString email = textField(r.json(), "email");
    const QString pin = textField(r.json(), "pin");
    if (!validPin(pin))
        return validationError(QStringLiteral("The PIN must have 4 digits"));
    const auto a = validEmail(email) ? findAccount(server, AccountKey::Email, email) : std::nullopt;
    if (!a || a->role != QLatin1String("salesperson"))
        return userNotFound(QStringLiteral("No salesperson uses this e-mail address."));
    if (auto refused = pinRefusal(server, *a, pin))
        return *refused;
    // Comes after the PIN check, so only someone who knows the PIN learns of the deactivation, and
    // before the first-login step, so that a deactivated salesperson is not handed a token for
    // setting a PIN.
    if (BackendTeam::deactivatedEverywhere(server, a->userId))
        return BackendReply::error(403, QStringLiteral("ACCOUNT_DEACTIVATED"),
                                   QStringLiteral("Your access to the store has been deactivated. Ask your owner to "
                                                  "reactivate you."));
    // While the PIN must change, the right PIN opens no session: the reply carries a token
    // instead, which salespersonSetPin exchanges for a new PIN and the session. The purpose given
    // here must stay equal to the one passed there.
    if (a->mustChangePin) {
        SetupToken t{QStringLiteral("first_login"), {}, a->userId, {}};
        return BackendReply::data(QJsonObject{{QStringLiteral("requiresPinChange"), true},
                                              {QStringLiteral("firstLoginToken"), issueSetupToken(server, t)}});
    }
    return BackendReply::data(sessionPayload(server, *a, true));
}

BackendReply salespersonSetPin(BackendServer &server, BackendRequest &r)
{
    return pinFromSetupToken(server, r, "firstLoginToken", QStringLiteral("first_login"),
                             QStringLiteral("No salesperson uses this e-mail address."), true);
}

// The account comes from the bearer token's user, so the request needs no id. The 404 covers an
// account that can no longer be found.
BackendReply profile(BackendServer &server, BackendRequest &r)
{
    const auto a = findAccount(server, AccountKey::UserId, r.userId);
    if (!a)
        return userNotFound(QStringLiteral("Account not found."));
    return BackendReply::data(
        QJsonObject{{QStringLiteral("user"), userJson(*a)},
                    {QStringLiteral("stores"), storeList(server, a->userId, EmployeeSettings::ForSalespersonAccount)}});
}

BackendReply logout(BackendServer &server, BackendRequest &r)
{
    // The bearer token identifies the access side of the session, but the refresh token is known
    // only from the body, so the client has to send it along.
    endSession(server, r.userId, r.bearerToken(), textField(r.json(), "refreshToken"));
    return BackendReply::data(QJsonObject{});
}

// Deletes the caller's account, with the stores it owns. A locked account cannot be deleted;
// the "pin" in the body must be the account's (wrong ones count towards the lock).
BackendReply removeAccount(BackendServer &server, BackendRequest &r)
{
    // The value must be exactly "true"; otherwise the request ends here, before the account is
    // read or a PIN attempt is used.
    if (r.header("X-Confirm-Delete") != "true")
        return BackendReply::error(400, QStringLiteral("CONFIRMATION_REQUIRED"),
                                   QStringLiteral("Deleting the account must be confirmed."));
    const auto a = findAccount(server, AccountKey::UserId, r.userId);
    if (!a)
        return userNotFound(QStringLiteral("Account not found."));
    // Tested before the PIN's format, so a locked account gets the lock reply whatever the body
    // holds.
    if (a->lockedUntil > QDateTime::currentSecsSinceEpoch())
        return lockedReply(a->lockedUntil);
    const QJsonValue pin = r.json().value(QStringLiteral("pin"));
    // The PIN must be a JSON string: the number 1234 is refused, since a number could not keep the
    // leading zeros of a PIN such as "0042".
    if (!pin.isString() || !validPin(pin.toString()))
        return BackendReply::error(400, QStringLiteral("INVALID_PIN_FORMAT"),
                                   QStringLiteral("The PIN must have 4 digits"));
    if (auto refused = confirmPinRefusal(server, *a, pin.toString(), QStringLiteral("WRONG_PIN")))
        return *refused;
    QStringList owned;
    {
        // The ids are gathered first and the block closes the statement, so no read of the stores
        // table is still open when deleteStore begins removing stores.
        SQLite::Statement st(server.db().sql(), "SELECT id FROM stores WHERE owner_id = ?");
        st.bind(1, r.userId.toStdString());
        while (st.executeStep())
            owned << QString::fromStdString(st.getColumn(0).getString());
    }
    for (const QString &storeId : std::as_const(owned))
        deleteStore(server, storeId);
    // Comes last, since the stores were found through this account's id as their owner.
    deleteAccount(server, r.userId);
    return BackendReply::data(QJsonObject{});
}

} // namespace

void registerAuthRoutes(BackendServer &server)
{
    // The schema is prepared before any route that reads accounts is registered. The public routes
    // serve callers who have no valid access token yet; the bearer ones rely on r.userId being
    // set.
    ensureSchema(server);
    addAccountRoute(server, "POST", QStringLiteral("/auth/refresh"), RouteAccess::Public, refresh);
    addAccountRoute(server, "POST", QStringLiteral("/auth/login/request"), RouteAccess::Public, loginRequest);
    addAccountRoute(server, "POST", QStringLiteral("/auth/login"), RouteAccess::Public, login);
    addAccountRoute(server, "POST", QStringLiteral("/auth/reset-pin"), RouteAccess::Public, resetPin);
    addAccountRoute(server, "POST", QStringLiteral("/auth/salesperson/lookup"), RouteAccess::Public, salespersonLookup);
    addAccountRoute(server, "POST", QStringLiteral("/auth/salesperson/login"), RouteAccess::Public, salespersonLogin);
    addAccountRoute(server, "POST", QStringLiteral("/auth/salesperson/set-pin"), RouteAccess::Public,
                    salespersonSetPin);
    addAccountRoute(server, "GET", QStringLiteral("/auth/profile"), RouteAccess::Bearer, profile);
    addAccountRoute(server, "POST", QStringLiteral("/auth/logout"), RouteAccess::Bearer, logout);
    addAccountRoute(server, "DELETE", QStringLiteral("/account/delete"), RouteAccess::Bearer, removeAccount);
}
