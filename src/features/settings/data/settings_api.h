#pragma once

#include <QJsonValue>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;

// The owner's alert choices as the server keeps them: server key -> on or off.
using NotificationPreferences = QMap<QString, bool>;

// Whether a store is listed in the assistant's directory, and its buyers' rating.
struct AgentListing {
    bool listed = false;
    std::optional<double> average;
    qint64 count = 0;
    bool operator==(const AgentListing &) const = default;
};

// The settings the server keeps: the signed-in user's notification preferences and a
// store's listing for the chat assistant. Every call throws the request's failure.
class SettingsApi {
public:
    // The five server keys, in the order of the switches.
    static const QStringList &alertKeys();

    explicit SettingsApi(std::shared_ptr<ApiClient> api);

    // GET "/notification-preferences": the booleans the reply holds (a key that is missing or
    // null is left out). Throws when the reply is not a map or any key holds something else.
    QCoro::Task<NotificationPreferences> notificationPreferences();
    // PATCH "/notification-preferences" with the one key.
    QCoro::Task<> setNotificationPreference(QString key, bool value);

    // GET "/stores/<id>/agent-listing".
    QCoro::Task<AgentListing> agentListing(QString storeId);
    // PUT "/stores/<id>/agent-listing" {"listed"}.
    QCoro::Task<> setAgentListed(QString storeId, bool listed);

    // Reads a reply body ("data" when it is a map, else the body itself); none when it is not
    // a map or a key holds something other than a boolean or null.
    static std::optional<NotificationPreferences> parsePreferences(const QJsonValue &body);
    // Reads a listing reply; none when its shape is not the expected one.
    static std::optional<AgentListing> parseListing(const QJsonValue &body);

private:
    std::shared_ptr<ApiClient> m_api;
};
