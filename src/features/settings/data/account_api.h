#pragma once

#include <QJsonObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;

// The outcome of checking a PIN with the server: unknown when the server could not say.
// Locked: the server refuses every PIN for a while after too many wrong ones.
enum class PinVerdict { Correct, Wrong, Locked, Unknown };

// Why a PIN change failed, read from the failure.
enum class PinChangeFailure {
    WrongCurrentPin, // "WRONG_CURRENT_PIN", in any case
    PinReuse,        // "PIN_REUSE_NOT_ALLOWED"
    InvalidFormat,   // "INVALID_PIN_FORMAT"
    Refused,         // any other code, or an error body without one
    Unreachable,     // no reply, a time-out, or a body of another shape
};

// The signed-in user's own account on the server: the profile, the PIN and the data export.
// Nothing here is stored locally or queued.
class AccountApi {
public:
    explicit AccountApi(std::shared_ptr<ApiClient> api);

    // PATCH "/auth/profile" {"fullName", "email" (null when empty)}; gives the reply's
    // "data"."user" object, none when the reply holds none. Throws the request's failure.
    QCoro::Task<std::optional<QJsonObject>> updateProfile(QString fullName, QString email);
    // POST "/auth/verify-pin" {"pin"}; never throws.
    QCoro::Task<PinVerdict> verifyPin(QString pin);
    // POST "/auth/change-pin" (or "/auth/salesperson/change-pin") {"currentPin", "newPin"}.
    // Throws the request's failure.
    QCoro::Task<> changePin(QString currentPin, QString newPin, bool salesperson);
    // GET "/account/export": the reply object. Throws when it fails or holds no object.
    QCoro::Task<QJsonObject> fetchExport();

    static QJsonObject profileBody(const QString &fullName, const QString &email);
    // Whether a failed request carries an error body {"error": {...}} from the server.
    static bool hasErrorBody(std::exception_ptr failure);
    static PinChangeFailure pinChangeFailure(std::exception_ptr failure);

private:
    std::shared_ptr<ApiClient> m_api;
};
