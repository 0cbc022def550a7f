#pragma once

#include "core/models/employee_activity_model.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The client of a member's activity report. Nothing of the report is stored on the device.
class EmployeeActivityRepository {
public:
    explicit EmployeeActivityRepository(std::shared_ptr<ApiClient> api);
    virtual ~EmployeeActivityRepository();

    // GET "/stores/{storeId}/employees/{employeeId}/activity" with "from" and "to": the start
    // and the end in local time, ISO 8601 without a zone. A body whose "data" is an object
    // whose "activity" is an object is parsed; any other body gives the empty summary.
    // Network and HTTP failures and a report that does not parse are thrown to the caller.
    virtual QCoro::Task<EmployeeActivitySummary> getEmployeeActivity(QString employeeId, QDateTime from,
                                                                     QString storeId, QDateTime to);

private:
    std::shared_ptr<ApiClient> m_api;
};
