/*
 * Sends a chat message together with the earlier conversation and returns the data object of the
 * reply. An exception thrown inside the try, by the request or by the check of the reply, becomes
 * a Failure in the returned value, so the awaiting caller looks at the result.
 */
#include "features/ai/data/ai_repository.h"

#include "core/network/api_client.h"

#include <QJsonArray>
#include <stdexcept>

AiRepository::AiRepository(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

AiRepository::~AiRepository() = default;

// The arguments are taken by value, so the coroutine keeps its own copies while it is suspended.
QCoro::Task<std::expected<QJsonObject, Failure>> AiRepository::chat(QList<Message> conversationHistory, QString message,
                                                                    QString storeId)
{
    std::exception_ptr failure;
    try {
        QJsonArray history;
        for (const Message &m : conversationHistory) {
            QJsonObject entry;
            for (auto it = m.begin(); it != m.end(); ++it)
                entry.insert(it.key(), it.value());
            history.append(entry);
        }
        const QJsonObject body{{QStringLiteral("storeId"), storeId},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("conversationHistory"), history}};
        auto request = m_api->client().post(ApiPath(QStringLiteral("/ai/chat")), body);
        const ApiResponse reply = co_await std::move(request);
        const QJsonValue data = reply.payload();
        // An array, a null or a missing payload counts as a failure; an empty object is returned
        // as a success.
        if (!data.isObject())
            throw std::runtime_error("the advisor's reply holds no data");
        co_return data.toObject();
    } catch (...) {
        failure = std::current_exception();
    }
    co_return std::unexpected(Failure::from(failure));
}
