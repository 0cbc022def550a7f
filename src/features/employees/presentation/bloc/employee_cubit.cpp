/*
 * Keeps the state of one store's team list and updates it around requests to the repository. A
 * request may outlive the cubit, so methods that touch the state afterwards hold a QPointer and
 * check it first, and the repository is copied into a local so that it stays alive meanwhile.
 * Invitation and removal start from the list currently shown and end in EmployeeLoaded whether or
 * not the backend agreed.
 */
#include "features/employees/presentation/bloc/employee_cubit.h"

#include <QPointer>

EmployeeCubit::EmployeeCubit(std::shared_ptr<EmployeeRepository> repository, QString storeId, QObject *parent)
    : StateHolder(EmployeeInitial{}, parent), m_repository(std::move(repository)), m_storeId(std::move(storeId))
{
}

QCoro::Task<> EmployeeCubit::loadEmployees()
{
    if (m_storeId.isEmpty()) {
        emitState(EmployeeError{EmployeeError::Kind::noStore, {}});
        co_return;
    }
    const QString storeId = m_storeId;
    emitState(EmployeeLoading{});
    QPointer<EmployeeCubit> self(this);
    auto repository = m_repository;
    const auto result = co_await repository->getEmployees(storeId);
    // m_storeId can only be read once the cubit is known to exist, hence this order. If the store
    // went from A to B meanwhile, A's reply is dropped.
    if (!self || m_storeId != storeId)
        co_return;
    if (result)
        emitState(EmployeeLoaded{*result});
    else
        emitState(EmployeeError{EmployeeError::Kind::failed, result.error()});
}

QCoro::Task<std::optional<EmployeePinResult>> EmployeeCubit::inviteEmployee(QString email, QString fullName)
{
    if (m_storeId.isEmpty())
        co_return std::nullopt;
    emitState(EmployeeInviting{state().currentList()});
    QPointer<EmployeeCubit> self(this);
    auto repository = m_repository;
    // Built before the await: g++ 12 mishandles string literals inside a co_await expression.
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("fullName"), fullName}};
    const auto result = co_await repository->addEmployee(m_storeId, body);
    if (!self)
        co_return std::nullopt;
    QList<EmployeeModel> list = state().currentList();
    // A refused invitation returns to the list, not to EmployeeError, so the team stays on screen
    // and the caller learns of it from the empty result.
    if (!result) {
        emitState(EmployeeLoaded{list});
        co_return std::nullopt;
    }
    list.append(result->employee);
    emitState(EmployeeLoaded{list});
    co_return EmployeePinResult{result->emailSent, result->tempPin};
}

QCoro::Task<std::optional<EmployeePinResult>> EmployeeCubit::resendInvite(QString employeeId)
{
    if (m_storeId.isEmpty())
        co_return std::nullopt;
    auto repository = m_repository;
    const auto result = co_await repository->resendInvite(m_storeId, employeeId);
    if (!result)
        co_return std::nullopt;
    co_return *result;
}

QCoro::Task<bool> EmployeeCubit::removeEmployee(QString employeeId)
{
    if (m_storeId.isEmpty())
        co_return false;
    const QList<EmployeeModel> before = state().currentList();
    QList<EmployeeModel> without = before;
    without.removeIf([&](const EmployeeModel &m) { return m.id == employeeId; });
    emitState(EmployeeLoaded{without});
    QPointer<EmployeeCubit> self(this);
    auto repository = m_repository;
    const auto result = co_await repository->removeEmployee(m_storeId, employeeId);
    // The backend's answer still holds when the cubit is gone; only the state is left alone.
    if (!self)
        co_return bool(result);
    if (!result) {
        emitState(EmployeeLoaded{before});
        co_return false;
    }
    co_return true;
}
