/*
 * Sends the store-member requests, checks the shape of the replies and hands each outcome back as
 * a value or a Failure. The small readers at the top throw when a reply has the wrong shape; the
 * requests run inside try blocks, so that throw and a network error end in the same kind of
 * Failure. A good listing also goes to the local copy through cache, and a failed one turns to
 * cachedEmployees. The other requests leave that copy as it is.
 */
#include "features/employees/data/repositories/employee_repository.h"

#include "core/models/change_iou_model.h"
#include "core/network/api_client.h"
#include "core/network/api_path.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/merge_ops.h"

#include <QDebug>
#include <QJsonArray>

namespace {

// A reply that arrived but is not what the endpoint answers.
[[noreturn]] void unreadable(const char *what)
{
    throw JsonTypeError(std::string("EmployeeRepository: ") + what);
}

// For endpoints that must answer with content: an absent or null "data" is refused here, where
// optionalDataObject lets it pass as empty.
QJsonObject dataObject(const ApiResponse &response)
{
    const QJsonValue data = response.payload();
    if (!data.isObject())
        unreadable("\"data\" is not an object");
    return data.toObject();
}

// "data" when it is an object, an empty object when it is absent.
QJsonObject optionalDataObject(const ApiResponse &response)
{
    const QJsonValue data = response.payload();
    if (data.isUndefined() || data.isNull())
        return {};
    if (!data.isObject())
        unreadable("\"data\" is not an object");
    return data.toObject();
}

// A JSON boolean, or `fallback` when absent.
bool flag(const QJsonObject &object, const char *key, bool fallback)
{
    // Only an absent key takes the fallback. An explicit null is neither undefined nor a boolean,
    // so it is refused like a text or a number.
    const QJsonValue v = object.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isBool())
        unreadable("a flag is not a boolean");
    return v.toBool();
}

// A PIN that idText gives no value for becomes an empty text, so the reply is still accepted and
// the change it reports is not shown as failed.
QString pinText(const QJsonObject &object)
{
    return CreditJson::idText(object.value(QLatin1String("tempPin"))).value_or(QString());
}

Failure failureOf(std::exception_ptr error)
{
    return Failure::from(error);
}

std::optional<QString> columnText(const QVariantMap &row, const char *column)
{
    const QVariant v = row.value(QLatin1String(column));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

} // namespace

EmployeeRepository::EmployeeRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<AppDatabase> database)
    : m_api(std::move(api)), m_database(std::move(database))
{
}

EmployeeRepository::~EmployeeRepository() = default;

QCoro::Task<EmployeeRepository::Result<QList<EmployeeModel>>> EmployeeRepository::getEmployees(QString storeId)
{
    // The error is kept instead of returned from the handler, because the local copy may still
    // answer. If the third of five members is unreadable, the first two are neither returned nor
    // cached.
    std::exception_ptr failure;
    QList<EmployeeModel> members;
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/employees", {storeId});
        const ApiResponse response = co_await m_api->client().get(path);
        const QJsonValue list = dataObject(response).value(QLatin1String("employees"));
        // An absent "employees" passes and toArray turns it into an empty array, so the result is
        // an empty team, not a failure. An explicit null is refused.
        if (!list.isUndefined() && !list.isArray())
            unreadable("\"employees\" is not a list");
        for (const QJsonValue &v : list.toArray()) {
            if (!v.isObject())
                unreadable("a member is not an object");
            members.append(EmployeeModel::fromJson(v.toObject()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Saving waits until the whole reply has been read, so a partial listing never reaches the
    // local copy. An empty team is handed to cache too.
    if (!failure) {
        cache(storeId, members);
        co_return members;
    }
    // An empty copy cannot be told apart from one that is missing or unreadable, so it does not
    // count as an answer and the request's own failure is returned.
    const QList<EmployeeModel> cached = cachedEmployees(storeId);
    if (!cached.isEmpty())
        co_return cached;
    co_return std::unexpected(failureOf(failure));
}

// Hands the whole team over in one call, with absent optional fields as invalid QVariants. The
// keys here are in camel case while cachedEmployees reads columns in snake case, so a new field
// needs adding in both places.
void EmployeeRepository::cache(const QString &storeId, const QList<EmployeeModel> &members)
{
    if (!m_database)
        return;
    QList<QVariantMap> rows;
    for (const EmployeeModel &m : members) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), m.id},
            {QStringLiteral("fullName"), m.fullName ? QVariant(*m.fullName) : QVariant()},
            {QStringLiteral("email"), m.email ? QVariant(*m.email) : QVariant()},
            {QStringLiteral("role"), m.role},
            {QStringLiteral("status"), m.status},
            {QStringLiteral("salespersonCode"), m.salespersonCode ? QVariant(*m.salespersonCode) : QVariant()},
            {QStringLiteral("commissionRate"), m.commissionRate}});
    }
    // The copy is a convenience: when saving it throws a std::exception, the error is logged and
    // getEmployees still returns the fresh members.
    try {
        m_database->merges().cacheStoreMembers(storeId, rows);
    } catch (const std::exception &e) {
        qInfo().noquote() << "[EmployeeRepository] team copy not saved:" << e.what();
    }
}

QList<EmployeeModel> EmployeeRepository::cachedEmployees(const QString &storeId)
{
    if (!m_database)
        return {};
    try {
        QList<EmployeeModel> members;
        for (const QVariantMap &row : m_database->jobService().storeMembers(storeId)) {
            EmployeeModel m;
            m.id = columnText(row, "id").value_or(QString());
            // One row without an id voids the whole copy, since the update and remove requests
            // need the id in their path. getEmployees then reports its failure.
            if (m.id.isEmpty())
                return {};
            m.email = columnText(row, "email");
            m.fullName = columnText(row, "full_name");
            m.role = columnText(row, "role").value_or(QStringLiteral("salesperson"));
            m.status = columnText(row, "status").value_or(QStringLiteral("active"));
            m.salespersonCode = columnText(row, "salesperson_code");
            const QVariant rate = row.value(QStringLiteral("commission_rate"));
            m.commissionRate = rate.isValid() && !rate.isNull() ? rate.toDouble() : 0;
            m.inviteEmailSent = false;
            members.append(m);
        }
        return members;
    } catch (const std::exception &e) {
        qInfo().noquote() << "[EmployeeRepository] team copy not read:" << e.what();
        return {};
    }
}

QCoro::Task<EmployeeRepository::Result<EmployeeInvitation>> EmployeeRepository::addEmployee(QString storeId,
                                                                                            QJsonObject body)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/employees", {storeId});
        const ApiResponse response = co_await m_api->client().post(path, body);
        const QJsonObject data = dataObject(response);
        const QJsonValue employee = data.value(QLatin1String("employee"));
        if (!employee.isObject())
            unreadable("\"employee\" is not an object");
        EmployeeInvitation invitation;
        invitation.employee = EmployeeModel::fromJson(employee.toObject());
        // A reply that does not mention the email counts as not sent, so no sending is reported
        // that the backend did not confirm.
        invitation.emailSent = flag(data, "emailSent", false);
        invitation.tempPin = pinText(data);
        co_return invitation;
    } catch (...) {
        co_return std::unexpected(failureOf(std::current_exception()));
    }
}

QCoro::Task<EmployeeRepository::Result<EmployeeModel>>
EmployeeRepository::updateEmployee(QString storeId, QString employeeId, QJsonObject body)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/employees/{}", {storeId, employeeId});
        const ApiResponse response = co_await m_api->client().put(path, body);
        const QJsonValue employee = dataObject(response).value(QLatin1String("employee"));
        if (!employee.isObject())
            unreadable("\"employee\" is not an object");
        co_return EmployeeModel::fromJson(employee.toObject());
    } catch (...) {
        co_return std::unexpected(failureOf(std::current_exception()));
    }
}

QCoro::Task<EmployeeRepository::Result<bool>> EmployeeRepository::deactivateEmployee(QString storeId,
                                                                                     QString employeeId)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/employees/{}/deactivate", {storeId, employeeId});
        const ApiResponse response = co_await m_api->client().patch(path);
        // A good reply without "data" counts as done: optionalDataObject gives an empty object and
        // the flag falls back to true. A reply of false is still a value, not a failure, so a
        // caller must check both the result and the bool inside it.
        co_return flag(optionalDataObject(response), "deactivated", true);
    } catch (...) {
        co_return std::unexpected(failureOf(std::current_exception()));
    }
}

QCoro::Task<EmployeeRepository::Result<EmployeePinResult>> EmployeeRepository::resetEmployeePin(QString storeId,
                                                                                                QString employeeId)
{
    co_return co_await newTemporaryPin(std::move(storeId), std::move(employeeId), QStringLiteral("reset-pin"));
}

QCoro::Task<EmployeeRepository::Result<EmployeePinResult>> EmployeeRepository::resendInvite(QString storeId,
                                                                                            QString employeeId)
{
    co_return co_await newTemporaryPin(std::move(storeId), std::move(employeeId), QStringLiteral("resend-invite"));
}

QCoro::Task<EmployeeRepository::Result<EmployeePinResult>>
EmployeeRepository::newTemporaryPin(QString storeId, QString employeeId, QString action)
{
    try {
        // Any action other than "reset-pin" takes the resend path, so a third action needs its own
        // branch here and not just a new caller.
        const ApiPath path = action == QLatin1String("reset-pin")
                                 ? ApiPath::build(u"/stores/{}/employees/{}/reset-pin", {storeId, employeeId})
                                 : ApiPath::build(u"/stores/{}/employees/{}/resend-invite", {storeId, employeeId});
        const ApiResponse response = co_await m_api->client().post(path);
        const QJsonObject data = optionalDataObject(response);
        EmployeePinResult result;
        result.emailSent = flag(data, "emailSent", false);
        result.tempPin = pinText(data);
        co_return result;
    } catch (...) {
        co_return std::unexpected(failureOf(std::current_exception()));
    }
}

QCoro::Task<EmployeeRepository::Result<void>> EmployeeRepository::removeEmployee(QString storeId, QString employeeId)
{
    try {
        const ApiPath path = ApiPath::build(u"/stores/{}/employees/{}", {storeId, employeeId});
        // The reply's body is not read: a delete that does not throw counts as done.
        co_await m_api->client().del(path);
        co_return Result<void>();
    } catch (...) {
        co_return std::unexpected(failureOf(std::current_exception()));
    }
}
