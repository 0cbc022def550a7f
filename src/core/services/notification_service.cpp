#include "core/services/notification_service.h"

namespace {
bool &localInitialized()
{
    static bool initialized = false;
    return initialized;
}
} // namespace

QCoro::Task<> NotificationService::refreshRegistrationOnResume()
{
    // Push messaging is never set up on the desktop, so there is no registration to renew.
    co_return;
}

QCoro::Task<> LocalNotificationService::initialize()
{
    localInitialized() = true;
    co_return;
}

bool LocalNotificationService::isInitialized()
{
    return localInitialized();
}
