/*
 * Sends support requests through the shared API client and unpacks the replies leniently. Request
 * failures pass through the awaits to the caller, but a reply of an unexpected shape does not
 * throw: Qt's JSON conversions turn missing or mistyped parts into empty objects, lists or
 * strings. Callers therefore have to treat an empty result as possible.
 */
#include "features/settings/data/support_api.h"

#include "core/network/api_client.h"

#include <QJsonArray>

namespace {

// Keeps the objects of a JSON array in order and skips other elements: [{"a": 1}, null, 3] gives
// one object. A value that is not an array gives an empty list.
QList<QJsonObject> objectsOf(const QJsonValue &list)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject())
            out << v.toObject();
    return out;
}

} // namespace

SupportApi::SupportApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

SupportApi::~SupportApi() = default;

QCoro::Task<QList<QJsonObject>> SupportApi::tickets()
{
    auto request = m_api->client().get(ApiPath(QStringLiteral("/support/tickets")));
    const ApiResponse reply = co_await std::move(request);
    co_return objectsOf(reply.payload().toObject().value(QStringLiteral("tickets")));
}

QCoro::Task<QString> SupportApi::createTicket(QString type, QString subject, QString message)
{
    const QJsonObject body{{QStringLiteral("type"), type},
                           {QStringLiteral("subject"), subject},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("appVersion"), QStringLiteral("mobile")}};
    auto request = m_api->client().post(ApiPath(QStringLiteral("/support/tickets")), body);
    const ApiResponse reply = co_await std::move(request);
    // toString() converts nothing: an id sent as a JSON number also comes back as an empty string.
    co_return reply.payload().toObject().value(QStringLiteral("ticketId")).toString();
}

QCoro::Task<SupportApi::Thread> SupportApi::thread(QString ticketId)
{
    auto request = m_api->client().get(ApiPath::build(u"/support/tickets/{}/messages", {ticketId}));
    const ApiResponse reply = co_await std::move(request);
    const QJsonObject data = reply.payload().toObject();
    Thread t;
    // A missing "ticket" leaves an empty object while the messages are still read, so either half
    // of the thread can be empty on its own.
    t.ticket = data.value(QStringLiteral("ticket")).toObject();
    t.messages = objectsOf(data.value(QStringLiteral("messages")));
    co_return t;
}

QCoro::Task<QJsonObject> SupportApi::sendMessage(QString ticketId, QString content)
{
    auto request = m_api->client().post(ApiPath::build(u"/support/tickets/{}/messages", {ticketId}),
                                        QJsonObject{{QStringLiteral("content"), content}});
    const ApiResponse reply = co_await std::move(request);
    // A payload that is not an object comes back as an empty object, although the request itself
    // succeeded.
    co_return reply.payload().toObject();
}
