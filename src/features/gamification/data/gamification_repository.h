#pragma once

#include "core/error/failure.h"
#include "core/models/gamification_model.h"

#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// Reads the store's achievements from the backend; nothing is kept on the device.
class GamificationRepository {
public:
    explicit GamificationRepository(std::shared_ptr<ApiClient> api);
    virtual ~GamificationRepository();

    // GET "/gamification/status" with "storeId": the status, or the failure's sentence. Never
    // throws.
    virtual QCoro::Task<std::expected<GamificationModel, Failure>> getStatus(QString storeId);

private:
    std::shared_ptr<ApiClient> m_api;
};
