#pragma once

#include "core/update/app_update_info.h"

#include <QObject>
#include <memory>
#include <qcoro/qcorotask.h>

class AppUpdateService;

// Holds the result of the last version check (the no-update value at first).
class AppUpdateCubit : public QObject {
    Q_OBJECT
public:
    using State = AppUpdateInfo;

    explicit AppUpdateCubit(std::shared_ptr<AppUpdateService> service, QObject *parent = nullptr);

    const State &state() const { return m_state; }
    // Runs a check and emits its result. Never fails.
    QCoro::Task<> check();

signals:
    void stateChanged(const AppUpdateInfo &state);

private:
    std::shared_ptr<AppUpdateService> m_service;
    State m_state;
};
