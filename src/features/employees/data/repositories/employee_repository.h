#pragma once

#include "core/error/failure.h"
#include "core/models/employee_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;
class AppDatabase;

// What the backend hands back with a new temporary PIN (a reset or a resent invitation).
// The PIN is shown to the owner once and never stored or logged.
struct EmployeePinResult {
    bool emailSent = false;
    QString tempPin; // may be empty
    bool operator==(const EmployeePinResult &) const = default;
};

// An invitation: the new member and its temporary PIN.
struct EmployeeInvitation {
    bool emailSent = false;
    EmployeeModel employee;
    QString tempPin; // may be empty
    bool operator==(const EmployeeInvitation &) const = default;
};

// The client of the backend's store-member endpoints. None of these changes is queued: each
// is a request made at once. Every operation gives either the failure or the value, never
// an exception; a reply that arrives but cannot be read counts as a failure too, although
// the backend may have made the change.
//
// The one offline concession: every successful listing is copied into the local table
// store_members, and a listing that fails is answered from that copy when it holds members.
class EmployeeRepository {
public:
    template <class T> using Result = std::expected<T, Failure>;

    EmployeeRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> database);
    virtual ~EmployeeRepository();

    // GET "/stores/{storeId}/employees": the members in the reply's order ("data" an object,
    // its "employees" a list or absent). On failure: the cached members, ordered by name with
    // unnamed ones last (no figures, rank or settings, invitation not sent), else the failure.
    QCoro::Task<Result<QList<EmployeeModel>>> getEmployees(QString storeId);
    // POST "/stores/{storeId}/employees" with the body {"email", "fullName"}.
    QCoro::Task<Result<EmployeeInvitation>> addEmployee(QString storeId, QJsonObject body);
    // PUT "/stores/{storeId}/employees/{employeeId}" with the body given: the updated member.
    QCoro::Task<Result<EmployeeModel>> updateEmployee(QString storeId, QString employeeId, QJsonObject body);
    // PATCH ".../{employeeId}/deactivate": the reply's "deactivated" (true when absent).
    QCoro::Task<Result<bool>> deactivateEmployee(QString storeId, QString employeeId);
    // POST ".../{employeeId}/reset-pin" and ".../resend-invite".
    QCoro::Task<Result<EmployeePinResult>> resetEmployeePin(QString storeId, QString employeeId);
    QCoro::Task<Result<EmployeePinResult>> resendInvite(QString storeId, QString employeeId);
    // DELETE "/stores/{storeId}/employees/{employeeId}".
    QCoro::Task<Result<void>> removeEmployee(QString storeId, QString employeeId);

    // The members of the local copy of the store's team (empty when it holds none or cannot
    // be read).
    QList<EmployeeModel> cachedEmployees(const QString &storeId);

private:
    QCoro::Task<Result<EmployeePinResult>> newTemporaryPin(QString storeId, QString employeeId, QString action);
    void cache(const QString &storeId, const QList<EmployeeModel> &members);

    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<AppDatabase> m_database;
};
