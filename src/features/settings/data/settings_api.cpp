/*
 * Reads and writes server-held settings through the shared API client. Each read awaits a GET and
 * hands the body to a static parser, which returns nullopt for a wrong shape; the read turns that
 * into a runtime_error. The writes send a small JSON body and ignore the reply's content. Nothing
 * is cached, so each read is a new request.
 */
#include "features/settings/data/settings_api.h"

#include "core/network/api_client.h"

#include <QJsonObject>
#include <stdexcept>

using namespace Qt::StringLiterals;

const QStringList &SettingsApi::alertKeys()
{
    static const QStringList keys{u"lowStockAlerts"_s, u"expiryAlerts"_s, u"saleAlerts"_s, u"creditAlerts"_s,
                                  u"iouAlerts"_s};
    return keys;
}

SettingsApi::SettingsApi(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) {}

std::optional<NotificationPreferences> SettingsApi::parsePreferences(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    // Accepts both a wrapped and a bare reply: {"data": {"saleAlerts": true}} and {"saleAlerts":
    // true} give the same map. When "data" is not an object, the keys are looked up in the body
    // itself.
    const QJsonValue data = body.toObject().value(u"data"_s);
    const QJsonObject map = data.isObject() ? data.toObject() : body.toObject();
    NotificationPreferences prefs;
    for (const QString &key : alertKeys()) {
        const QJsonValue v = map.value(key);
        if (v.isUndefined() || v.isNull())
            continue;
        // One value of the wrong type, such as "saleAlerts": 1, rejects the whole reply, including
        // keys already read. Keys outside alertKeys() are never looked at.
        if (!v.isBool())
            return std::nullopt;
        prefs.insert(key, v.toBool());
    }
    return prefs;
}

std::optional<AgentListing> SettingsApi::parseListing(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    // Unlike parsePreferences, this does not fall back to the body. A missing or null "data"
    // becomes an empty object below, giving an unlisted store with no average and a count of 0,
    // while a "data" of another type is refused.
    const QJsonValue data = body.toObject().value(u"data"_s);
    if (!data.isUndefined() && !data.isNull() && !data.isObject())
        return std::nullopt;
    const QJsonObject map = data.toObject();
    AgentListing listing;
    const QJsonValue listed = map.value(u"listed"_s);
    if (!listed.isUndefined() && !listed.isNull() && !listed.isBool())
        return std::nullopt;
    listing.listed = listed.toBool(false);
    const QJsonValue rating = map.value(u"rating"_s);
    if (!rating.isUndefined() && !rating.isNull() && !rating.isObject())
        return std::nullopt;
    const QJsonObject r = rating.toObject();
    // A missing or null average stays unset, which keeps "no rating" distinct from an average of
    // 0. Any other non-number rejects the reply.
    if (r.value(u"average"_s).isDouble())
        listing.average = r.value(u"average"_s).toDouble();
    else if (!r.value(u"average"_s).isUndefined() && !r.value(u"average"_s).isNull())
        return std::nullopt;
    if (r.value(u"count"_s).isDouble())
        listing.count = qint64(r.value(u"count"_s).toDouble());
    else if (!r.value(u"count"_s).isUndefined() && !r.value(u"count"_s).isNull())
        return std::nullopt;
    return listing;
}

QCoro::Task<NotificationPreferences> SettingsApi::notificationPreferences()
{
    const ApiResponse reply = co_await m_api->client().get(u"/notification-preferences"_s);
    const std::optional<NotificationPreferences> prefs = parsePreferences(reply.data);
    if (!prefs)
        throw std::runtime_error("notification preferences of an unexpected shape");
    co_return *prefs;
}

QCoro::Task<> SettingsApi::setNotificationPreference(QString key, bool value)
{
    QJsonObject body;
    // The key goes out exactly as given, without a check against alertKeys(), so callers should
    // pass one of those strings.
    body.insert(key, value);
    co_await m_api->client().patch(u"/notification-preferences"_s, body);
}

QCoro::Task<AgentListing> SettingsApi::agentListing(QString storeId)
{
    const ApiPath path = ApiPath::build(u"/stores/{}/agent-listing", {storeId});
    const ApiResponse reply = co_await m_api->client().get(path);
    const std::optional<AgentListing> listing = parseListing(reply.data);
    if (!listing)
        throw std::runtime_error("agent listing of an unexpected shape");
    co_return *listing;
}

QCoro::Task<> SettingsApi::setAgentListed(QString storeId, bool listed)
{
    const ApiPath path = ApiPath::build(u"/stores/{}/agent-listing", {storeId});
    QJsonObject body;
    body.insert(u"listed"_s, listed);
    co_await m_api->client().put(path, body);
}
