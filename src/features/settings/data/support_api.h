#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The support conversations on the backend: the user's tickets, a new ticket (a contact or a
// bug report) and one ticket's thread. Failures are thrown (ApiRequestError for the network
// and HTTP ones); nothing is kept on the device.
class SupportApi {
public:
    explicit SupportApi(std::shared_ptr<ApiClient> api);
    virtual ~SupportApi();

    struct Thread {
        QJsonObject ticket;
        QList<QJsonObject> messages;
    };

    // GET "/support/tickets": the ticket objects of "data"."tickets".
    virtual QCoro::Task<QList<QJsonObject>> tickets();
    // POST "/support/tickets" with {"type", "subject", "message", "appVersion": "mobile"}: the
    // new ticket's id (empty when the reply has none).
    virtual QCoro::Task<QString> createTicket(QString type, QString subject, QString message);
    // GET "/support/tickets/{id}/messages".
    virtual QCoro::Task<Thread> thread(QString ticketId);
    // POST "/support/tickets/{id}/messages" with {"content"}: the stored message.
    virtual QCoro::Task<QJsonObject> sendMessage(QString ticketId, QString content);

private:
    std::shared_ptr<ApiClient> m_api;
};
