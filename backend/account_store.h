#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

class BackendServer;

// Accounts: owner sign-up through phone verification, owner and salesperson sign-in with a
// 4-digit PIN, PIN reset, profile, sign-out and account deletion.
//
// PINs are stored as PBKDF2-HMAC-SHA256 digests with a random salt per account. Five wrong
// PINs in a row lock the account for 15 minutes. Access tokens look like JWTs (a readable
// "exp" for the client's start decision) but carry no signature: their third part is 256
// random bits and only the SHA-256 digest of the whole token is stored, so a token is valid
// exactly when the backend issued it and it has not expired.
//
// Phone verification: "/phone-verification/send" makes a 6-digit code for a number and
// "/phone-verification/check" turns the right code into a one-time proof, which
// "/auth/register/verify-phone" exchanges for a setup token. There is no text-message
// gateway: in development mode (the default; KIVO_BACKEND_DEV_MODE=0 turns it off) the code
// is printed on the backend's console and kept for in-process tests; otherwise sending
// answers 503 "SMS_UNAVAILABLE".
void registerAccountRoutes(BackendServer &server);

namespace BackendAccounts {

// Seeding for tests and demos. Phone numbers in international form ("+237650000001").
QString createOwner(BackendServer &server, const QString &phone, const QString &pin, const QString &fullName);
// A store owned by ownerId; `details` may hold "category", "city", "address", "currency",
// "businessType" and "receiptTemplate".
QString createStore(BackendServer &server, const QString &ownerId, const QString &name,
                    const QJsonObject &details = {});
// A salesperson of the store. With mustChangePin the PIN is the one the owner handed out
// and the first sign-in asks for a PIN of their own.
QString createSalesperson(BackendServer &server, const QString &storeId, const QString &email, const QString &pin,
                          const QString &fullName, const QJsonObject &permissions = {}, bool mustChangePin = false);

struct Tokens {
    QString accessToken;
    QString refreshToken;
};
// A new session for the user (access token valid for accessTtlSeconds).
Tokens issueTokens(BackendServer &server, const QString &userId, qint64 accessTtlSeconds = 3600);

// The last code sent to the number while in development mode, or none.
std::optional<QString> devVerificationCode(BackendServer &server, const QString &phone);
void setDevMode(BackendServer &server, bool on);

// PBKDF2 rounds for PINs hashed from now on (stored with each hash; tests lower it).
void setPinHashIterations(int iterations);

} // namespace BackendAccounts
