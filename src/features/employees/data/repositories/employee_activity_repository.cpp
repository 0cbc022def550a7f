/*
 * Fetches what one member did in a store between two moments and turns the reply into a summary.
 * Both times pass through ActivityPeriod::queryTime, so they leave as local time without a zone.
 * The raw body is used beside the parsed one, because the parser must also know how numbers were
 * written.
 */
#include "features/employees/data/repositories/employee_activity_repository.h"

#include "core/network/api_client.h"
#include "core/network/api_path.h"
#include "features/employees/domain/activity_period.h"

EmployeeActivityRepository::EmployeeActivityRepository(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

EmployeeActivityRepository::~EmployeeActivityRepository() = default;

QCoro::Task<EmployeeActivitySummary> EmployeeActivityRepository::getEmployeeActivity(QString employeeId, QDateTime from,
                                                                                     QString storeId, QDateTime to)
{
    const ApiQuery query{{QStringLiteral("from"), ActivityPeriod::queryTime(from)},
                         {QStringLiteral("to"), ActivityPeriod::queryTime(to)}};
    const ApiPath path = ApiPath::build(u"/stores/{}/employees/{}/activity", {storeId, employeeId});
    const ApiResponse response = co_await m_api->client().get(path, query);
    const QJsonValue activity = response.payload().toObject().value(QLatin1String("activity"));
    // A reply without an activity object ends here as the empty summary, while an object with
    // wrong fields goes on to fromJson.
    if (!response.data.isObject() || !response.payload().isObject() || !activity.isObject())
        co_return EmployeeActivitySummary::empty();
    // Whole-number totals written as "3.0" are refused as the report's own text shows them.
    const QSet<QString> fractional =
        jsonFractionalNumberKeys(response.rawBody, {QStringLiteral("data"), QStringLiteral("activity")});
    co_return EmployeeActivitySummary::fromJson(activity.toObject(), fractional);
}
