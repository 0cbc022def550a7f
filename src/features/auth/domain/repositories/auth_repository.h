#pragma once

#include "core/error/failure.h"

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>
#include <qcoro/qcorotask.h>

// Results of the account operations. Every operation gives either a failure or a value and
// never throws. The failure is a Failure, worded by the screen: a refused PIN sign-in keeps
// the backend's code ("WRONG_PIN" with the attempts remaining, "ACCOUNT_LOCKED" with the lock
// minutes, "USER_NOT_FOUND" …) and message; a reply without its "data" object is a `server`
// failure with no code.
using AuthResult = std::expected<QJsonObject, Failure>;
using AuthDone = std::expected<void, Failure>;

// A failed token refresh carries the HTTP status when the server answered. A refusal (400,
// 401, 403) means the refresh token is no longer valid.
using AuthRefreshResult = std::expected<QJsonObject, Failure>;
inline bool refreshRefused(const Failure &failure)
{
    return failure.statusCode == 400 || failure.statusCode == 401 || failure.statusCode == 403;
}

// What the last sign-up step sends. An absent value travels as JSON null; the referral
// code only when it is not blank.
struct CompleteSetupRequest {
    QString setupToken;
    QString fullName;
    std::optional<QString> email;
    std::optional<QString> storeCategory;
    std::optional<QString> storeName;
    std::optional<QString> storeCity;
    std::optional<QString> referralCode;
    bool operator==(const CompleteSetupRequest &) const = default;
};

// The account endpoints of the backend. Values are the reply's "data" object unless an
// operation says otherwise.
class AuthRepository {
public:
    virtual ~AuthRepository() = default;

    // {"registered"}
    virtual QCoro::Task<AuthResult> checkPhone(QString phone) = 0;
    // Exchanges the phone verifier's proof for a setup token: {"setupToken", "registered"}.
    virtual QCoro::Task<AuthResult> verifyPhone(QString proof) = 0;
    // {"exists", "locked", "lockedUntil"}
    virtual QCoro::Task<AuthResult> loginRequest(QString phone) = 0;
    // {"accessToken", "refreshToken", "user", "stores"}
    virtual QCoro::Task<AuthResult> login(QString phone, QString pin) = 0;
    // {"setupToken"}
    virtual QCoro::Task<AuthResult> setPin(QString setupToken, QString pin) = 0;
    virtual QCoro::Task<AuthResult> resetPin(QString setupToken, QString pin) = 0;
    virtual QCoro::Task<AuthResult> completeSetup(CompleteSetupRequest request) = 0;
    // {"exists", "storeName", "ownerName", "storeId", "isFirstLogin"}
    virtual QCoro::Task<AuthResult> salespersonLookup(QString email) = 0;
    // {"requiresPinChange", "firstLoginToken"} or {"accessToken", "refreshToken", "user", "store"}
    virtual QCoro::Task<AuthResult> salespersonLogin(QString email, QString pin) = 0;
    virtual QCoro::Task<AuthResult> salespersonSetPin(QString firstLoginToken, QString pin) = 0;
    // The "data" object, or the whole body when it has "user" and no "data".
    virtual QCoro::Task<AuthResult> fetchProfile() = 0;
    // {"accessToken", "refreshToken"}, already kept in the keyring; sent on a bare client (no
    // session headers) as the API client's one renewal, joined when one is under way.
    virtual QCoro::Task<AuthRefreshResult> refreshTokens(QString refreshToken) = 0;
    virtual QCoro::Task<AuthDone> logout(QString refreshToken) = 0;
    // DELETE "/account/delete", confirmed, with the account's PIN in the body {"pin"}.
    virtual QCoro::Task<AuthDone> deleteAccount(QString pin) = 0;
};
