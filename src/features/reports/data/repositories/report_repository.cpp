/*
 * Turns a store and a period into a GET request and the reply into either a report object or a
 * Failure. The three public methods only build the query and pass on the task of fetch(), where
 * all waiting, unwrapping and error handling happens. fetch() takes path and query by value, so
 * they live in its coroutine frame after the public method has returned.
 */
#include "features/reports/data/repositories/report_repository.h"

#include "core/models/json_fields.h"
#include "core/network/api_client.h"
#include "core/network/http_client.h"

namespace {

// Called only inside the try block of fetch(), so the exception ends as a Failure and does not
// reach the caller.
[[noreturn]] void unreadable(const char *what)
{
    throw JsonTypeError(std::string("ReportRepository: ") + what);
}

} // namespace

ReportRepository::ReportRepository(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

ReportRepository::~ReportRepository() = default;

QCoro::Task<ReportRepository::Result> ReportRepository::getDailyReport(QString storeId, QString date)
{
    ApiQuery query;
    query.append({QString::fromLatin1("storeId"), QVariant(storeId)});
    query.append({QString::fromLatin1("date"), QVariant(date)});
    return fetch(QString::fromLatin1("/reports/daily"), std::move(query));
}

QCoro::Task<ReportRepository::Result> ReportRepository::getMonthlyReport(QString storeId, int year, int month)
{
    ApiQuery query;
    query.append({QString::fromLatin1("storeId"), QVariant(storeId)});
    // Numbers travel as plain decimal text without padding: March is sent as "3", not "03".
    query.append({QString::fromLatin1("year"), QVariant(QString::number(year))});
    query.append({QString::fromLatin1("month"), QVariant(QString::number(month))});
    return fetch(QString::fromLatin1("/reports/monthly"), std::move(query));
}

QCoro::Task<ReportRepository::Result> ReportRepository::getYearlyReport(QString storeId, int year)
{
    ApiQuery query;
    query.append({QString::fromLatin1("storeId"), QVariant(storeId)});
    query.append({QString::fromLatin1("year"), QVariant(QString::number(year))});
    return fetch(QString::fromLatin1("/reports/yearly"), std::move(query));
}

QCoro::Task<ReportRepository::Result> ReportRepository::fetch(QString path, ApiQuery query)
{
    std::exception_ptr failure;
    try {
        const ApiResponse response = co_await m_api->client().get(ApiPath(path), query);
        if (!response.data.isObject())
            unreadable("the reply is not an object");
        const QJsonObject body = response.data.toObject();
        const QJsonValue success = body.value(QLatin1String("success"));
        // Only a boolean false counts as a refusal; a missing flag, or one of another type, lets
        // the body be read as a report.
        if (success.isBool() && !success.toBool()) {
            const QJsonValue error = body.value(QLatin1String("error"));
            Failure refused = Failure::of(FailureKind::server);
            refused.message = QStringLiteral("API Error");
            if (!error.isObject())
                co_return std::unexpected(refused);
            const QJsonValue message = error.toObject().value(QLatin1String("message"));
            if (message.isUndefined() || message.isNull())
                co_return std::unexpected(refused);
            // A message of another type, such as a number, counts as a malformed reply and takes
            // the route through Failure::from.
            if (!message.isString())
                unreadable("the error message is not a text");
            refused.message = message.toString();
            co_return std::unexpected(refused);
        }
        // Tests for the key, not its value: "data": null is present, so it fails the object check
        // below and the wrapper is not returned as a report.
        if (!body.contains(QLatin1String("data")))
            co_return body;
        const QJsonValue data = body.value(QLatin1String("data"));
        if (!data.isObject())
            unreadable("\"data\" is not an object");
        co_return data.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached only from the handler, since every path through the try block returns or throws; the
    // pointer is therefore set.
    co_return std::unexpected(Failure::from(failure));
}
