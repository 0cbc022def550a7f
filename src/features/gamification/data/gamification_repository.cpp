/*
 * Fetches one store's achievements with a GET and turns every outcome into a value: the parsed
 * model, or a Failure built from whatever was thrown on the way.
 */
#include "features/gamification/data/gamification_repository.h"

#include "core/models/json_fields.h"
#include "core/network/api_client.h"

GamificationRepository::GamificationRepository(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

GamificationRepository::~GamificationRepository() = default;

QCoro::Task<std::expected<GamificationModel, Failure>> GamificationRepository::getStatus(QString storeId)
{
    std::exception_ptr failure;
    try {
        ApiQuery query;
        query.append({QStringLiteral("storeId"), QVariant(storeId)});
        auto request = m_api->client().get(ApiPath(QStringLiteral("/gamification/status")), query);
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        // A payload that is not an object, null included, is thrown so that it ends in the same
        // catch as the errors of the request and of fromJson().
        if (!data.isObject())
            throw JsonTypeError("GamificationModel: the reply holds no status");
        co_return GamificationModel::fromJson(data.toObject());
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::unexpected(Failure::from(failure));
}
