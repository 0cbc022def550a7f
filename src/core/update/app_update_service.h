#pragma once

#include "core/network/api_config.h"
#include "core/update/app_update_info.h"

#include <memory>
#include <qcoro/qcorotask.h>

class HttpClient;

// Asks the backend for the current version ("/app/version") on its own bare client (8 s
// time-outs, no default headers, no interceptors). Every answer, and every failure (logged
// as "[AppUpdate] check skipped: …"), gives the no-update value; a build number below 1 or
// not a number sends nothing.
class AppUpdateService {
public:
    explicit AppUpdateService(const QString &baseUrl = apiBaseUrl(),
                              const QString &buildNumber = QStringLiteral(KIVO_BUILD_NUMBER));
    ~AppUpdateService();

    QCoro::Task<AppUpdateInfo> check();

private:
    QString m_buildNumber;
    std::unique_ptr<HttpClient> m_client;
};
