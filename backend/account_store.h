#pragma once

// Accounts and stores as the account routes keep them: owners (by phone number) and
// salespeople (by e-mail address) with a 4-digit PIN, the details of each store, the
// one-time setup tokens between the steps of sign-up, PIN reset and a first sign-in, and
// the phone verification codes.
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
#include "backend_database.h"
#include "backend_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

class BackendServer;

namespace BackendAccounts {

// ---- seeding for tests and demos ----

// Phone numbers in international form ("+237650000001").
QString createOwner(BackendServer &server, const QString &phone, const QString &pin, const QString &fullName);
// A store owned by ownerId; `details` may hold "category", "city", "address", "currency",
// "businessType" and "receiptTemplate".
QString createStore(BackendServer &server, const QString &ownerId, const QString &name,
                    const QJsonObject &details = {});
// A salesperson of the store. With mustChangePin the PIN is the one the owner handed out
// and the first sign-in asks for a PIN of their own.
QString createSalesperson(BackendServer &server, const QString &storeId, const QString &email, const QString &pin,
                          const QString &fullName, const QJsonObject &permissions = {}, bool mustChangePin = false);

using Tokens = BackendDatabase::TokenPair;
// A new session for the user (access token valid for accessTtlSeconds).
Tokens issueTokens(BackendServer &server, const QString &userId, qint64 accessTtlSeconds = 3600);

// The last code sent to the number while in development mode, or none.
std::optional<QString> devVerificationCode(BackendServer &server, const QString &phone);
void setDevMode(BackendServer &server, bool on);
// Development mode: the stand-ins for outside services (text messages, speech) answer locally.
bool devMode(BackendServer &server);

// PBKDF2 rounds for PINs hashed from now on (stored with each hash; tests lower it).
void setPinHashIterations(int iterations);

// ---- accounts ----

// Makes the account tables on first use.
void ensureSchema(BackendServer &server);

struct Account {
    QString userId;
    QString role;
    QString phone;
    QString email;
    QString fullName;
    QString pinHash;
    QString pinSalt;
    int pinIterations = 0;
    int failedAttempts = 0;
    qint64 lockedUntil = 0;
    bool mustChangePin = false;
    QJsonObject permissions;
};

enum class AccountKey { UserId, Phone, Email };
std::optional<Account> findAccount(BackendServer &server, AccountKey key, const QString &value);

struct PinHash {
    QString hash;
    QString salt;
    int iterations = 0;
};
PinHash hashPin(const QString &pin);

struct NewAccount {
    QString role; // "owner" or "salesperson"
    QString phone;
    QString email;
    QString fullName;
    PinHash pin;
    bool mustChangePin = false;
    QJsonObject permissions;
    QString referral;
};
// A new user with its account (empty texts are kept as null), made a member of `storeId`
// in its role when one is given.
QString addAccount(BackendServer &server, const NewAccount &account, const QString &storeId = {});

bool validPin(const QString &pin);
bool validPhone(const QString &phone);
bool validEmail(const QString &email);

// A PIN tried against an account: counts wrong PINs in a row and locks the account for 15
// minutes at the fifth (sign-in), or at the third when a signed-in user proves the PIN for
// a PIN change or the account's deletion; the count is the account's, whichever route tried.
constexpr int kSignInPinAttempts = 5;
constexpr int kConfirmPinAttempts = 3;
struct PinCheck {
    enum Outcome { Match, Wrong, Locked };
    Outcome outcome = Match;
    int attemptsLeft = 0;   // when Wrong
    qint64 lockedUntil = 0; // when Locked (epoch seconds)
};
PinCheck checkPin(BackendServer &server, const Account &a, const QString &pin, int maxAttempts = kSignInPinAttempts);
// Replaces the PIN and clears the counter and lock; with clearMustChange the account no
// longer has to choose a PIN of its own.
void setPin(BackendServer &server, const QString &userId, const PinHash &h, bool clearMustChange);
// Replaces the account's permission flags (a salesperson's "employeeSettings").
void setPermissions(BackendServer &server, const QString &userId, const QJsonObject &permissions);
// A 4-digit PIN chosen at random, handed out once; the account must then choose its own.
QString randomPin();
// Replaces the PIN with a temporary one the account must change at its next sign-in.
void setTemporaryPin(BackendServer &server, const QString &userId, const QString &pin);

// The account as the replies show it.
QJsonObject userJson(const Account &a);
// A new session of the account with its store(s): {"accessToken", "refreshToken", "user",
// "stores"} or, with singleStore, "store" (the first, or null).
QJsonObject sessionPayload(BackendServer &server, const Account &a, bool singleStore);

// Ends the session of the access token, and of the user's refresh token when one is given.
void endSession(BackendServer &server, const QString &userId, const QString &accessToken, const QString &refreshToken);
// Ends every session of the user (access and refresh tokens).
void endAllSessions(BackendServer &server, const QString &userId);
// Removes the account, its sessions, setup tokens and store memberships.
void deleteAccount(BackendServer &server, const QString &userId);
// Removes a store and everything kept for it (its records, team, settings); salespeople left
// without a store lose their account.
void deleteStore(BackendServer &server, const QString &storeId);

// ---- one-time setup tokens ----

struct SetupToken {
    QString purpose; // "signup", "signup_pin", "reset" or "first_login"
    QString phone;
    QString userId;
    PinHash pin;
};
QString issueSetupToken(BackendServer &server, const SetupToken &t);
// Takes a valid setup token of one of the purposes (it can be used once).
std::optional<SetupToken> takeSetupToken(BackendServer &server, const QString &token, const QStringList &purposes);

// ---- phone verification (in memory) ----

struct PendingCode {
    QString phone;
    QString code;
    qint64 expiresAt = 0;
    int attempts = 0;
};

struct Proof {
    QString phone;
    qint64 expiresAt = 0;
};

struct PhoneVerification {
    bool devMode = true;
    QHash<QString, PendingCode> codes;    // verification id -> code
    QHash<QString, QString> resendTokens; // resend token -> phone
    QHash<QString, Proof> proofs;         // digest of the proof -> number
    QHash<QString, QString> lastDevCode;  // number -> code
};
// The server's verification state (made on first use).
PhoneVerification &phoneVerification(BackendServer &server);

// ---- stores ----

// Who gets "employeeSettings" (the account's permissions) in a store list: the user of a
// salesperson account (sign-in and profile replies), or the user of every salesperson
// membership (the store list routes).
enum class EmployeeSettings { ForSalespersonAccount, ForSalespersonMember };
// The user's stores, oldest first; with onlyStoreId just that one (when the user belongs to it).
QJsonArray storeList(BackendServer &server, const QString &userId, EmployeeSettings settings,
                     const QString &onlyStoreId = {});
// The user's role in the store, or empty.
QString memberRole(BackendServer &server, const QString &storeId, const QString &userId);
// Whether the user, a member of the store, holds the right there: the owner and admins hold
// every right; a salesperson (any other role counts as one) holds the rights of any member,
// and those of a permission flag that is the JSON true in their permissions.
bool holdsRight(BackendServer &server, const QString &storeId, const QString &userId, const MemberRight &right);
// The user's own role ("owner", "salesperson"), or empty.
QString userRole(BackendServer &server, const QString &userId);
// Sets one column of the store's details; a null value when `null`.
enum class StoreDetail { Address, BusinessType, Currency, ReceiptTemplate };
void setStoreDetail(BackendServer &server, const QString &storeId, StoreDetail detail, const QString &value, bool null);

// The store's city as its details hold it, or empty.
QString storeCity(BackendServer &server, const QString &storeId);

// ---- store logos (their table is made on first use) ----

// The address of the store's registered logo, or empty.
QString storeLogoUrl(BackendServer &server, const QString &storeId);
// Registers the store's logo (its address and the image host's id, which may be empty); an
// empty address removes it.
void setStoreLogo(BackendServer &server, const QString &storeId, const QString &url, const QString &publicId);

// Epoch seconds as an ISO 8601 UTC time with milliseconds.
QString isoUtc(qint64 epochSeconds);

} // namespace BackendAccounts
