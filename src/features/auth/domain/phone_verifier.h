#pragma once

#include <QString>
#include <expected>
#include <optional>
#include <qcoro/qcorotask.h>

// The platform's phone-number verification: a 6-digit code sent by text message to a number
// in international form, then the typed code checked. The proof it yields is exchanged with
// the backend for a setup token (AuthBloc, "/auth/register/verify-phone").
class PhoneVerifier {
public:
    struct CodeSent {
        QString verificationId; // the handle of the code sent
        QString resendToken;    // the handle for sending again
        bool operator==(const CodeSent &) const = default;
    };
    // A failure: `message` is the verification service's own wording when it refused (empty
    // otherwise; the screen words every case in its own language); `serviceError` is true when
    // the service itself refused (as opposed to the network failing).
    // `codeGone` is true when the code can no longer be checked (too old, or dropped after
    // too many wrong tries): only a new code helps.
    struct Failure {
        QString message;
        bool serviceError = false;
        bool codeGone = false;
        bool operator==(const Failure &) const = default;
    };

    virtual ~PhoneVerifier() = default;

    // Sends a code to the number (international form); `resendToken` when sending again.
    virtual QCoro::Task<std::expected<CodeSent, Failure>>
    sendCode(QString phoneNumber, std::optional<QString> resendToken = std::nullopt) = 0;
    // Checks the typed code; the value is the proof that the number was verified.
    virtual QCoro::Task<std::expected<QString, Failure>> verifyCode(QString verificationId, QString code) = 0;
};
