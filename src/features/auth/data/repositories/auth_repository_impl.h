#pragma once

#include "features/auth/domain/repositories/auth_repository.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <memory>
#include <utility>

class ApiClient;

// The one client of the account endpoints. Every request but the token refresh goes
// through the application's ApiClient (base path, headers, time-outs, interceptors); the
// refresh goes on a bare client of its own made anew for each call.
class AuthRepositoryImpl : public AuthRepository {
public:
    explicit AuthRepositoryImpl(std::shared_ptr<ApiClient> api);

    QCoro::Task<AuthResult> checkPhone(QString phone) override;
    QCoro::Task<AuthResult> verifyPhone(QString proof) override;
    QCoro::Task<AuthResult> loginRequest(QString phone) override;
    QCoro::Task<AuthResult> login(QString phone, QString pin) override;
    QCoro::Task<AuthResult> setPin(QString setupToken, QString pin) override;
    QCoro::Task<AuthResult> resetPin(QString setupToken, QString pin) override;
    QCoro::Task<AuthResult> completeSetup(CompleteSetupRequest request) override;
    QCoro::Task<AuthResult> salespersonLookup(QString email) override;
    QCoro::Task<AuthResult> salespersonLogin(QString email, QString pin) override;
    QCoro::Task<AuthResult> salespersonSetPin(QString firstLoginToken, QString pin) override;
    QCoro::Task<AuthResult> fetchProfile() override;
    QCoro::Task<AuthRefreshResult> refreshTokens(QString refreshToken) override;
    QCoro::Task<AuthDone> logout(QString refreshToken) override;
    QCoro::Task<AuthDone> deleteAccount(QString pin) override;

    // The sign-up completion body, members in the order the backend documents:
    // "setupToken", "fullName", "email", "storeCategory", "storeName", "storeCity", then
    // "referralCode" (trimmed, upper case) only when it is not blank.
    static QList<std::pair<QString, QJsonValue>> completeSetupFields(const CompleteSetupRequest &request);
    // The same as compact JSON text with the members in that order.
    static QByteArray completeSetupJson(const CompleteSetupRequest &request);

private:
    QCoro::Task<AuthResult> postForData(QString path, QJsonObject body);

    std::shared_ptr<ApiClient> m_api;
};
