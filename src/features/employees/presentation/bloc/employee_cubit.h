#pragma once

#include "core/bloc/state_holder.h"
#include "core/bloc/variant_state.h"
#include "features/employees/data/repositories/employee_repository.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// States of the team list.
struct EmployeeInitial {
    bool operator==(const EmployeeInitial &) const = default;
};
struct EmployeeLoading {
    bool operator==(const EmployeeLoading &) const = default;
};
struct EmployeeLoaded {
    QList<EmployeeModel> employees;
    bool operator==(const EmployeeLoaded &) const = default;
};
// An invitation is under way; the list shown when it started.
struct EmployeeInviting {
    QList<EmployeeModel> employees;
    bool operator==(const EmployeeInviting &) const = default;
};
// The list could not be read: no current store, or the request failed (its failure in
// `failure`). The screen words it in its own language.
struct EmployeeError {
    enum class Kind { noStore, failed };
    Kind kind = Kind::failed;
    Failure failure;
    bool operator==(const EmployeeError &) const = default;
};

struct EmployeeState : VariantState<EmployeeInitial, EmployeeLoading, EmployeeLoaded, EmployeeInviting, EmployeeError> {
    using VariantState::VariantState;
    bool operator==(const EmployeeState &) const = default;

    // The list of EmployeeLoaded or EmployeeInviting; empty in any other state.
    QList<EmployeeModel> currentList() const
    {
        if (const auto *l = as<EmployeeLoaded>())
            return l->employees;
        if (const auto *i = as<EmployeeInviting>())
            return i->employees;
        return {};
    }
};

// The team list of one store, for the team screen's lifetime. The store can be replaced
// while it lives (the current store changed); a listing that answers for a store no longer
// shown is dropped.
class EmployeeCubit : public StateHolder<EmployeeState> {
    Q_OBJECT
public:
    EmployeeCubit(std::shared_ptr<EmployeeRepository> repository, QString storeId, QObject *parent = nullptr);

    QString storeId() const { return m_storeId; }
    void setStoreId(const QString &storeId) { m_storeId = storeId; }

    // Without a store: EmployeeError of kind noStore and no request. Else EmployeeLoading,
    // then EmployeeLoaded with the members or EmployeeError with the failure.
    QCoro::Task<> loadEmployees();
    // The new member joins the end of the list shown; the failure itself is not kept (none).
    QCoro::Task<std::optional<EmployeePinResult>> inviteEmployee(QString email, QString fullName);
    // A new temporary PIN for a pending invitation; no state changes.
    QCoro::Task<std::optional<EmployeePinResult>> resendInvite(QString employeeId);
    // The member leaves the list at once and comes back at its place when the backend refuses.
    QCoro::Task<bool> removeEmployee(QString employeeId);

private:
    std::shared_ptr<EmployeeRepository> m_repository;
    QString m_storeId;
};
