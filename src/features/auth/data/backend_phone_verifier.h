#pragma once

#include "features/auth/domain/phone_verifier.h"

#include <QString>

// The desktop's phone verification: the configured backend sends the code
// ("/phone-verification/send") and checks it ("/phone-verification/check"). It stands for an
// outside service, so it talks to the backend on a bare client of its own: no session,
// store or language headers. kivo-backend in development mode prints the code on its own
// console instead of sending a text message.
class BackendPhoneVerifier : public PhoneVerifier {
public:
    explicit BackendPhoneVerifier(QString baseUrl);

    QCoro::Task<std::expected<CodeSent, Failure>> sendCode(QString phoneNumber,
                                                           std::optional<QString> resendToken = std::nullopt) override;
    QCoro::Task<std::expected<QString, Failure>> verifyCode(QString verificationId, QString code) override;

private:
    QString m_baseUrl;
};
