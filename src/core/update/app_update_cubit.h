#pragma once

#include "core/bloc/state_holder.h"
#include "core/update/app_update_info.h"

#include <memory>
#include <qcoro/qcorotask.h>

class AppUpdateService;

// Holds the result of the last version check (the no-update value at first).
class AppUpdateCubit : public StateHolder<AppUpdateInfo> {
    Q_OBJECT
public:
    using State = AppUpdateInfo;

    explicit AppUpdateCubit(std::shared_ptr<AppUpdateService> service, QObject *parent = nullptr);

    // Runs a check and emits its result. Never fails.
    QCoro::Task<> check();

private:
    std::shared_ptr<AppUpdateService> m_service;
};
