#pragma once

#include "core/error/failure.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <expected>
#include <memory>
#include <qcoro/qcorotask.h>

class ApiClient;

// The client of the business advisor.
class AiRepository {
public:
    using Message = QMap<QString, QString>; // {"role": "user" or "assistant", "content": text}

    explicit AiRepository(std::shared_ptr<ApiClient> api);
    virtual ~AiRepository();

    // POST "/ai/chat" with {"storeId", "message", "conversationHistory"}: the reply's "data"
    // object, or the failure's sentence (a network or HTTP error, a reply without a "data"
    // object). Never throws.
    virtual QCoro::Task<std::expected<QJsonObject, Failure>> chat(QList<Message> conversationHistory, QString message,
                                                                  QString storeId);

private:
    std::shared_ptr<ApiClient> m_api;
};
