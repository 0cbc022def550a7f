/*
 * Sends the version request on a client of its own and reduces every outcome to the no-update
 * value, so check() passes no request error on to its caller.
 */
#include "core/update/app_update_service.h"

#include "core/network/http_client.h"

#include <QDebug>

using namespace std::chrono_literals;

QString toString(UpdateLevel level)
{
    switch (level) {
    case UpdateLevel::none:
        return QStringLiteral("UpdateLevel.none");
    }
    return QStringLiteral("UpdateLevel.none");
}

AppUpdateService::AppUpdateService(const QString &baseUrl, const QString &buildNumber) : m_buildNumber(buildNumber)
{
    HttpClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 8s;
    options.receiveTimeout = 8s;
    m_client = std::make_unique<HttpClient>(options);
}

// Defined here because deleting the HttpClient needs its complete type, which the header only
// forward-declares.
AppUpdateService::~AppUpdateService() = default;

QCoro::Task<AppUpdateInfo> AppUpdateService::check()
{
    bool ok = false;
    // " 42 " is trimmed and read as 42, while "1.2" fails to convert and ends the check before any
    // request.
    const int build = m_buildNumber.trimmed().toInt(&ok);
    if (!ok || build < 1)
        co_return AppUpdateInfo::noUpdate();
    try {
        co_await m_client->get("/app/version");
    } catch (const std::exception &e) {
        qInfo().noquote() << "[AppUpdate] check skipped:" << e.what();
    } catch (...) {
        qInfo().noquote() << "[AppUpdate] check skipped: unknown error";
    }
    // Whatever the backend says, no update is offered.
    co_return AppUpdateInfo::noUpdate();
}
