#pragma once

#include "core/error/api_exception.h"

#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>
#include <qcoro/qcorotask.h>

// Results of the account operations. Every operation gives either a failure or a value and
// never throws. The failure is a sentence for the user, already localised, except for the
// two PIN sign-ins, whose failure is the ApiException itself so that the caller can tell a
// wrong PIN (attempts remaining) from a locked account (lock minutes).
using AuthResult = std::expected<QJsonObject, QString>;
using AuthDone = std::expected<void, QString>;
using AuthLoginResult = std::expected<QJsonObject, ApiException>;

// A failed token refresh: the sentence, and the HTTP status when the server answered.
// A refusal (400, 401, 403) means the refresh token is no longer valid.
struct AuthRefreshFailure {
    QString message;
    std::optional<int> status;
    bool refused() const { return status == 400 || status == 401 || status == 403; }
    bool operator==(const AuthRefreshFailure &) const = default;
};
using AuthRefreshResult = std::expected<QJsonObject, AuthRefreshFailure>;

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
    virtual QCoro::Task<AuthLoginResult> login(QString phone, QString pin) = 0;
    // {"setupToken"}
    virtual QCoro::Task<AuthResult> setPin(QString setupToken, QString pin) = 0;
    virtual QCoro::Task<AuthResult> resetPin(QString setupToken, QString pin) = 0;
    virtual QCoro::Task<AuthResult> completeSetup(CompleteSetupRequest request) = 0;
    // {"exists", "storeName", "ownerName", "storeId", "isFirstLogin"}
    virtual QCoro::Task<AuthResult> salespersonLookup(QString email) = 0;
    // {"requiresPinChange", "firstLoginToken"} or {"accessToken", "refreshToken", "user", "store"}
    virtual QCoro::Task<AuthLoginResult> salespersonLogin(QString email, QString pin) = 0;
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
