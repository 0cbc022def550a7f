/*
 * Runs the version check as a coroutine and publishes its result as the new state, turning any
 * exception into the no-update value.
 */
#include "core/update/app_update_cubit.h"

#include "core/error/guarded.h"
#include "core/update/app_update_service.h"

#include <QPointer>

AppUpdateCubit::AppUpdateCubit(std::shared_ptr<AppUpdateService> service, QObject *parent)
    : StateHolder(AppUpdateInfo::noUpdate(), parent), m_service(std::move(service))
{
}

QCoro::Task<> AppUpdateCubit::check()
{
    // The cubit may be destroyed while the check is suspended; the local service copy keeps the
    // service alive meanwhile.
    QPointer<AppUpdateCubit> self(this);
    auto service = m_service;
    AppUpdateInfo info;
    try {
        info = co_await service->check();
    } catch (...) {
        Guarded::logHandled(QStringLiteral("[AppUpdate] checking for an update"), std::current_exception());
        info = AppUpdateInfo::noUpdate();
    }
    if (self)
        self->emitState(std::move(info));
}
