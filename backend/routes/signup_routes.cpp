// Owner sign-up through phone verification: is the number taken, send and check a code,
// exchange the proof for a setup token (also the start of a PIN reset for a known number),
// choose a PIN, and complete the account with its first store. See account_store.h.
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QUuid>

using namespace BackendAccounts;

namespace {

// Lifetime in seconds, used for a sent code and again, counted afresh, for the proof that
// checkCode hands out. Something stored at second 1000 is refused from second 1600 on, because the
// tests are `expiresAt <= nowSeconds()`.
constexpr qint64 kCodeSeconds = 10 * 60;
// Wrong entries at which a code is dropped: the first four answer INVALID_CODE, the fifth erases
// the code and answers RATE_LIMITED.
constexpr int kMaxCodeAttempts = 5;

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Used by signupSetPin and completeSetup, which each look the number up again because another
// sign-up may have taken it since the previous step.
BackendReply phoneTaken()
{
    return BackendReply::error(409, QStringLiteral("PHONE_TAKEN"),
                               QStringLiteral("This number already has an account."));
}

BackendReply checkPhone(BackendServer &server, BackendRequest &r)
{
    const auto phone = phoneOf(r);
    if (!phone)
        return phone.error();
    return BackendReply::data(
        QJsonObject{{QStringLiteral("registered"), findAccount(server, AccountKey::Phone, *phone).has_value()}});
}

// Works in development mode only: the code goes to the log and to lastDevCode, while the reply
// carries just the verification id and a resend token. Outside that mode it ends with 503 before
// any code or token is changed.
BackendReply sendCode(BackendServer &server, BackendRequest &r)
{
    const auto checked = phoneOf(r);
    if (!checked)
        return checked.error();
    const QString &phone = *checked;
    PhoneVerification &verification = phoneVerification(server);
    if (!verification.devMode)
        return BackendReply::error(503, QStringLiteral("SMS_UNAVAILABLE"),
                                   QStringLiteral("Text messages cannot be sent"));
    // The resend token is optional. One that is sent is removed here, since a fresh one is issued
    // below.
    const QString resend = textField(r.json(), "resendToken");
    if (!resend.isEmpty())
        verification.resendTokens.remove(resend);
    // A new code replaces every earlier one for the number.
    for (auto it = verification.codes.begin(); it != verification.codes.end();) {
        // erase returns the iterator to the next entry, so only the other branch advances;
        // advancing after an erase would skip an entry or step past the end.
        if (it->phone == phone)
            it = verification.codes.erase(it);
        else
            ++it;
    }
    // bounded gives 0 to 999999, padded with zeros to six digits: 42 becomes "000042". The code
    // stays text so that leading zeros count when checkCode compares it.
    const QString code =
        QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
    const QString verificationId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString resendToken = BackendDatabase::randomToken();
    // The last value starts the count of wrong entries that checkCode raises.
    verification.codes.insert(verificationId, PendingCode{phone, code, nowSeconds() + kCodeSeconds, 0});
    verification.resendTokens.insert(resendToken, phone);
    verification.lastDevCode.insert(phone, code);
    qInfo("[kivo-backend] development mode: verification code for %s is %s", qPrintable(phone), qPrintable(code));
    return BackendReply::data(
        QJsonObject{{QStringLiteral("verificationId"), verificationId}, {QStringLiteral("resendToken"), resendToken}});
}

// Trades a right code for a proof of the number that verifyPhone accepts once. The proof is stored
// under its digest, so its plain text exists only in the reply.
BackendReply checkCode(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString verificationId = textField(r.json(), "verificationId");
    const QString code = textField(r.json(), "code");
    PhoneVerification &verification = phoneVerification(server);
    auto it = verification.codes.find(verificationId);
    // An unknown id and an expired code get the same answer. The test against end() must come
    // first, because the second test reads through the iterator.
    if (it == verification.codes.end() || it->expiresAt <= nowSeconds())
        return BackendReply::error(400, QStringLiteral("CODE_EXPIRED"),
                                   QStringLiteral("This code has expired. Ask for a new one."));
    if (code != it->code) {
        // The entry is counted before the comparison, so attempts going from 4 to 5 erases the
        // code. Even the right code then answers CODE_EXPIRED, because its id is gone.
        if (++it->attempts >= kMaxCodeAttempts) {
            verification.codes.erase(it);
            return BackendReply::error(429, QStringLiteral("RATE_LIMITED"),
                                       QStringLiteral("Too many wrong codes. Ask for a new one."));
        }
        return BackendReply::error(400, QStringLiteral("INVALID_CODE"), QStringLiteral("The code is not correct."));
    }
    // Copied before the erase, which makes `it` unusable. Erasing the code means it yields one
    // proof at most.
    const QString phone = it->phone;
    verification.codes.erase(it);
    const QString proof = BackendDatabase::randomToken();
    verification.proofs.insert(BackendDatabase::digest(proof), Proof{phone, nowSeconds() + kCodeSeconds});
    return BackendReply::data(QJsonObject{{QStringLiteral("proof"), proof}, {QStringLiteral("phone"), phone}});
}

// Turns the proof into a setup token whose purpose depends on the number: "signup" when it has no
// account, "reset" with the account's user id when it has one.
BackendReply verifyPhone(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString proof = textField(r.json(), "proof");
    PhoneVerification &verification = phoneVerification(server);
    // Proofs are keyed by digest, so the text sent must be hashed the same way before the lookup.
    const auto found = verification.proofs.constFind(BackendDatabase::digest(proof));
    if (proof.isEmpty() || found == verification.proofs.constEnd() || found->expiresAt <= nowSeconds())
        return BackendReply::error(401, QStringLiteral("INVALID_PROOF"),
                                   QStringLiteral("The phone number could not be verified."));
    // Copied before the removal, which drops the entry `found` points to. Removing it makes the
    // proof good for a single exchange.
    const QString phone = found->phone;
    verification.proofs.remove(BackendDatabase::digest(proof));
    const auto account = findAccount(server, AccountKey::Phone, phone);
    SetupToken t;
    t.purpose = account ? QStringLiteral("reset") : QStringLiteral("signup");
    t.phone = phone;
    t.userId = account ? account->userId : QString();
    return BackendReply::data(QJsonObject{{QStringLiteral("setupToken"), issueSetupToken(server, t)},
                                          {QStringLiteral("phone"), phone},
                                          {QStringLiteral("registered"), account.has_value()}});
}

// Second token step: takes a "signup" token with the chosen PIN and answers a "signup_pin" token
// that carries the hashed PIN. No account is written until completeSetup.
BackendReply signupSetPin(BackendServer &server, BackendRequest &r)
{
    const auto change = takePinChange(server, r, "setupToken", QStringLiteral("signup"));
    if (!change)
        return change.error();
    if (findAccount(server, AccountKey::Phone, change->token.phone))
        return phoneTaken();
    // The empty third value is the user id, as there is no account yet; the fourth is the PIN hash
    // that completeSetup passes to addAccount.
    SetupToken next{QStringLiteral("signup_pin"), change->token.phone, {}, hashPin(change->pin)};
    return BackendReply::data(QJsonObject{{QStringLiteral("setupToken"), issueSetupToken(server, next)}});
}

// Checks the text fields first and takes the token after them, so a refused name or e-mail address
// leaves the token untouched. Both uniqueness lookups come before the first write.
BackendReply completeSetup(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    const QString fullName = textField(body, "fullName");
    const QString storeName = textField(body, "storeName");
    const QString email = textField(body, "email");
    if (fullName.isEmpty() || fullName.size() > 120)
        return validationError(QStringLiteral("A full name is required"));
    if (storeName.isEmpty() || storeName.size() > 120)
        return validationError(QStringLiteral("A store name is required"));
    if (!email.isEmpty() && !validEmail(email))
        return validationError(QStringLiteral("The e-mail address is not valid"));
    // "signup_pin" is the purpose signupSetPin issues, so a token straight from verifyPhone, which
    // carries no PIN, is not among those accepted.
    const auto t = takeSetupToken(server, textField(body, "setupToken"), {QStringLiteral("signup_pin")});
    if (!t)
        return invalidSetupToken();
    if (findAccount(server, AccountKey::Phone, t->phone))
        return phoneTaken();
    // The e-mail address is optional; an empty one skips the lookup.
    if (!email.isEmpty() && findAccount(server, AccountKey::Email, email))
        return BackendReply::error(409, QStringLiteral("EMAIL_TAKEN"),
                                   QStringLiteral("This e-mail address already has an account."));

    // The store is created after the account (its own transaction) from checked values.
    const QString userId = addAccount(server, {QStringLiteral("owner"),
                                               t->phone,
                                               email,
                                               fullName,
                                               t->pin,
                                               false,
                                               {},
                                               textField(body, "referralCode").left(64)});
    // The category is left out when empty, while the city is stored even as an empty text.
    // addStore builds its details the same way.
    QJsonObject details;
    const QString category = textField(body, "storeCategory");
    if (!category.isEmpty())
        details.insert(QStringLiteral("category"), category);
    details.insert(QStringLiteral("city"), textField(body, "storeCity"));
    createStore(server, userId, storeName, details);
    // Read back by id, so the session reply is built from the stored account and not from the
    // request.
    const auto account = findAccount(server, AccountKey::UserId, userId);
    return BackendReply::data(sessionPayload(server, *account, false), 201);
}

} // namespace

void registerSignupRoutes(BackendServer &server)
{
    // Done before the routes are added, so a handler reached through them finds the schema call
    // already made.
    ensureSchema(server);
    phoneVerification(server);
    // The routes are public because the caller has no session yet; what carries the progress from
    // step to step is the verification id, then the proof, then the setup token. The lines follow
    // the order in which a client calls them.
    addAccountRoute(server, "POST", QStringLiteral("/auth/register/check-phone"), RouteAccess::Public, checkPhone);
    addAccountRoute(server, "POST", QStringLiteral("/phone-verification/send"), RouteAccess::Public, sendCode);
    addAccountRoute(server, "POST", QStringLiteral("/phone-verification/check"), RouteAccess::Public, checkCode);
    addAccountRoute(server, "POST", QStringLiteral("/auth/register/verify-phone"), RouteAccess::Public, verifyPhone);
    addAccountRoute(server, "POST", QStringLiteral("/auth/set-pin"), RouteAccess::Public, signupSetPin);
    addAccountRoute(server, "POST", QStringLiteral("/auth/complete-setup"), RouteAccess::Public, completeSetup);
}
