#pragma once

#include "core/error/failure.h"

#include <QJsonObject>
#include <QString>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The client of the backend's three sales reports of one store: a day, a calendar month and
// a calendar year. It keeps nothing between calls. Each call gives the report object as it
// came, or the failure (never thrown):
// - {"success": false, "error": {"message": M}} gives a server failure with the message M;
//   without a message, "API Error";
// - {"data": {...}} gives the inner object; a body without "data" is the report itself;
// - an HTTP error, a time-out, a lost connection or a body of the wrong shape gives
//   Failure::from of the error.
class ReportRepository {
public:
    using Result = std::expected<QJsonObject, Failure>;

    explicit ReportRepository(std::shared_ptr<ApiClient> api);
    virtual ~ReportRepository();

    // GET "/reports/daily" with storeId and date (the day as 2026-03-07, sent unchanged).
    QCoro::Task<Result> getDailyReport(QString storeId, QString date);
    // GET "/reports/monthly" with storeId, year and month (1 to 12).
    QCoro::Task<Result> getMonthlyReport(QString storeId, int year, int month);
    // GET "/reports/yearly" with storeId and year.
    QCoro::Task<Result> getYearlyReport(QString storeId, int year);

private:
    QCoro::Task<Result> fetch(QString path, QList<std::pair<QString, QVariant>> query);

    std::shared_ptr<ApiClient> m_api;
};
