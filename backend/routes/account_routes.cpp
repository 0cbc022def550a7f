// The signed-in user's own account: profile changes, proving the PIN ("/auth/verify-pin"),
// and changing it (owners and salespeople each on their own route). Wrong PINs given here
// count towards the account's lock at the third in a row (see account_store.h), and are
// refused with 403, never 401, which a client takes for an expired session.
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"

#include <QDateTime>

using namespace BackendAccounts;

namespace {

// Counted in UTF-16 units, as QString::size gives them, after trimming.
constexpr qsizetype kMaxNameLength = 120;

BackendReply noAccount()
{
    return BackendReply::error(404, QStringLiteral("USER_NOT_FOUND"), QStringLiteral("Account not found."));
}

BackendReply pinFormat()
{
    return BackendReply::error(400, QStringLiteral("INVALID_PIN_FORMAT"), QStringLiteral("The PIN must have 4 digits"));
}

// The caller's account, for a request with a JSON object body; or the refusal.
std::expected<Account, BackendReply> callerAccount(BackendServer &server, const BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return std::unexpected(needJsonBody());
    // The user id comes from the bearer token through the access check, not from the body, so a
    // caller can only reach their own account.
    auto a = findAccount(server, AccountKey::UserId, r.userId);
    if (!a)
        return std::unexpected(noAccount());
    return *a;
}

// The name and e-mail address a profile change asks for, or the refusal.
struct ProfileChange {
    QString fullName;
    QString email; // empty: none
};

// Works out the whole new profile without writing anything, so a refusal leaves the account as it
// was. The rules at the end judge the merged result, not just the fields that were sent.
std::expected<ProfileChange, BackendReply> profileChange(BackendServer &server, const Account &a,
                                                         const QJsonObject &body)
{
    // Starts from the stored values: a field missing from the body keeps what it had.
    ProfileChange c{a.fullName, a.email};
    if (body.contains(QStringLiteral("fullName"))) {
        const QJsonValue v = body.value(QStringLiteral("fullName"));
        c.fullName = v.toString().trimmed();
        // A value that is not a text becomes an empty string above, so null is refused here,
        // whereas for the e-mail address it is allowed.
        if (!v.isString() || c.fullName.size() < 2 || c.fullName.size() > kMaxNameLength)
            return std::unexpected(validationError(QStringLiteral("A full name of at least 2 characters is required")));
    }
    if (body.contains(QStringLiteral("email"))) {
        const QJsonValue v = body.value(QStringLiteral("email"));
        // Both null and an empty text remove the address; a number or an object is refused instead
        // of being read as a removal.
        if (!v.isString() && !v.isNull())
            return std::unexpected(validationError(QStringLiteral("email must be a text or null")));
        c.email = v.toString().trimmed();
        if (!c.email.isEmpty() && !validEmail(c.email))
            return std::unexpected(validationError(QStringLiteral("Enter a valid email address")));
    }
    // A salesperson signs in with the e-mail address.
    if (c.email.isEmpty() && a.role == QLatin1String("salesperson"))
        return std::unexpected(validationError(QStringLiteral("A salesperson needs an e-mail address")));
    if (!c.email.isEmpty()) {
        const auto other = findAccount(server, AccountKey::Email, c.email);
        // An unchanged address finds the caller's own account, which must not count as a conflict;
        // only a different user id does.
        if (other && other->userId != a.userId)
            return std::unexpected(BackendReply::error(409, QStringLiteral("EMAIL_IN_USE"),
                                                       QStringLiteral("This e-mail address already has an account")));
    }
    return c;
}

BackendReply updateProfile(BackendServer &server, BackendRequest &r)
{
    const auto a = callerAccount(server, r);
    if (!a)
        return a.error();
    const auto change = profileChange(server, *a, r.json());
    if (!change)
        return change.error();
    auto &db = server.db().sql();
    // The name is kept in both accounts and users. The transaction changes the two together: if
    // the second update throws, the first is rolled back when tx is destroyed without a commit.
    SQLite::Transaction tx(db);
    SQLite::Statement account(db, "UPDATE accounts SET full_name = ?, email = ? WHERE user_id = ?");
    account.bind(1, change->fullName.toStdString());
    // Binding without a value stores NULL, so an account without an address holds no empty text.
    if (change->email.isEmpty())
        account.bind(2);
    else
        account.bind(2, change->email.toStdString());
    account.bind(3, r.userId.toStdString());
    account.exec();
    SQLite::Statement user(db, "UPDATE users SET name = ? WHERE id = ?");
    user.bind(1, change->fullName.toStdString());
    user.bind(2, r.userId.toStdString());
    user.exec();
    tx.commit();
    // The account is read again after the commit, so the client gets what is stored and not an
    // echo of its request.
    return BackendReply::data(
        QJsonObject{{QStringLiteral("user"), userJson(*findAccount(server, AccountKey::UserId, r.userId))}});
}

// {"valid": true} for the account's PIN; {"valid": false, "attemptsRemaining"} for another.
BackendReply verifyPin(BackendServer &server, BackendRequest &r)
{
    const auto a = callerAccount(server, r);
    if (!a)
        return a.error();
    const QString pin = textField(r.json(), "pin");
    if (!validPin(pin))
        return pinFormat();
    const PinCheck check = checkPin(server, *a, pin, kConfirmPinAttempts);
    if (check.outcome == PinCheck::Locked)
        return lockedReply(check.lockedUntil);
    QJsonObject data{{QStringLiteral("valid"), check.outcome == PinCheck::Match}};
    // The number of attempts left is sent only with a wrong PIN; a match has no use for it.
    if (check.outcome == PinCheck::Wrong)
        data.insert(QStringLiteral("attemptsRemaining"), check.attemptsLeft);
    return BackendReply::data(data);
}

// The body shared by both PIN routes. The order of the checks matters: those that need no PIN
// comparison come first, so a request refused by them does not use up an attempt.
BackendReply changePin(BackendServer &server, BackendRequest &r, bool salespersonRoute)
{
    const auto a = callerAccount(server, r);
    if (!a)
        return a.error();
    // Refuses a mismatch in both directions: a salesperson on the owner's route, and any other
    // role on the salesperson's route.
    if ((a->role == QLatin1String("salesperson")) != salespersonRoute)
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"),
                                   QStringLiteral("This route changes the PIN of another kind of account"));
    const QString current = textField(r.json(), "currentPin");
    const QString next = textField(r.json(), "newPin");
    if (!validPin(current) || !validPin(next))
        return pinFormat();
    // Tested before the reuse rule, so a locked account hears about its lock even when both PINs
    // are equal.
    if (a->lockedUntil > QDateTime::currentSecsSinceEpoch())
        return lockedReply(a->lockedUntil);
    // Compares only the two texts of the request, so this reply does not tell whether the current
    // PIN was right.
    if (current == next)
        return BackendReply::error(400, QStringLiteral("PIN_REUSE_NOT_ALLOWED"),
                                   QStringLiteral("The new PIN must be different"));
    // The check that counts wrong attempts comes last, once nothing else can refuse the change.
    if (auto refused = confirmPinRefusal(server, *a, current, QStringLiteral("WRONG_CURRENT_PIN")))
        return *refused;
    setPin(server, a->userId, hashPin(next), true);
    return BackendReply::data(QJsonObject{{QStringLiteral("changed"), true}});
}

// AccountHandler is a plain function pointer and cannot carry the extra flag, so each route has a
// small function that fixes it.
BackendReply changeOwnerPin(BackendServer &server, BackendRequest &r)
{
    return changePin(server, r, false);
}

BackendReply changeSalespersonPin(BackendServer &server, BackendRequest &r)
{
    return changePin(server, r, true);
}

} // namespace

void registerAccountRoutes(BackendServer &server)
{
    // Done before the routes are added, so the handlers find their tables when the first request
    // comes.
    ensureSchema(server);
    addAccountRoute(server, "PATCH", QStringLiteral("/auth/profile"), RouteAccess::Bearer, updateProfile);
    addAccountRoute(server, "POST", QStringLiteral("/auth/verify-pin"), RouteAccess::Bearer, verifyPin);
    addAccountRoute(server, "POST", QStringLiteral("/auth/change-pin"), RouteAccess::Bearer, changeOwnerPin);
    addAccountRoute(server, "POST", QStringLiteral("/auth/salesperson/change-pin"), RouteAccess::Bearer,
                    changeSalespersonPin);
}
