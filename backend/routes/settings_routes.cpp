// Settings kept on the server: the signed-in user's notification preferences (which alerts
// they want; all on until changed), and whether a store is listed in the assistant's
// directory of shops with the rating its buyers gave (changed by the store's owner or an
// admin; no buyer rating reaches this backend, so a store has none).
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

using namespace BackendAccounts;

namespace {

// These names serve both as the keys of every preferences reply and as the only keys a change may
// carry. A name added here reads as true for users whose stored row lacks it.
const QStringList kAlertKeys{QStringLiteral("lowStockAlerts"), QStringLiteral("expiryAlerts"),
                             QStringLiteral("saleAlerts"), QStringLiteral("creditAlerts"), QStringLiteral("iouAlerts")};

void ensureTables(BackendServer &server)
{
    // The primary keys allow one row per user and one per store, which the INSERT OR REPLACE
    // statements below rely on to overwrite instead of adding rows.
    server.ensureTables("settings", R"sql(
        CREATE TABLE IF NOT EXISTS notification_preferences (
            user_id TEXT PRIMARY KEY NOT NULL,
            preferences TEXT NOT NULL
        );
        CREATE TABLE IF NOT EXISTS agent_listings (
            store_id TEXT PRIMARY KEY NOT NULL,
            listed INTEGER NOT NULL,
            updated_at INTEGER NOT NULL
        );
    )sql");
}

// Starts with every alert on and lays the user's stored row over that, so the result holds all the
// known keys whether or not a row exists. A stored {"saleAlerts":false} gives saleAlerts false and
// the other four true.
QJsonObject preferencesOf(BackendServer &server, const QString &userId)
{
    ensureTables(server);
    QJsonObject prefs;
    for (const QString &key : kAlertKeys)
        prefs.insert(key, true);
    SQLite::Statement st(server.db().sql(), "SELECT preferences FROM notification_preferences WHERE user_id = ?");
    st.bind(1, userId.toStdString());
    if (st.executeStep()) {
        // Text that does not parse as a JSON object gives an empty object here, which leaves the
        // defaults standing.
        const QJsonObject stored =
            QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object();
        for (const QString &key : kAlertKeys) {
            // Stored values that are not booleans are passed over, and keys outside kAlertKeys are
            // never looked up, so neither reaches a reply.
            if (stored.value(key).isBool())
                prefs.insert(key, stored.value(key));
        }
    }
    return prefs;
}

BackendReply readPreferences(BackendServer &server, BackendRequest &r)
{
    return BackendReply::data(preferencesOf(server, r.userId));
}

// Changes the alerts the body names (each a boolean); other keys are refused.
BackendReply changePreferences(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    // Loading the current values first lets a body name just the alerts it changes. It also makes
    // the table that the write below needs.
    QJsonObject prefs = preferencesOf(server, r.userId);
    // Changes gather in prefs and the row is written after the loop, so one unknown key or
    // non-boolean value refuses the whole body and leaves the stored row as it was.
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!kAlertKeys.contains(it.key()))
            return validationError(QStringLiteral("Unknown preference ") + it.key());
        if (!it.value().isBool())
            return validationError(it.key() + QStringLiteral(" must be true or false"));
        prefs.insert(it.key(), it.value());
    }
    // Writes the full set, not just the changed keys. After a first change the user's row
    // therefore holds a value for each alert and no longer leans on the defaults.
    SQLite::Statement st(server.db().sql(), "INSERT OR REPLACE INTO notification_preferences (user_id, preferences) "
                                            "VALUES (?, ?)");
    st.bind(1, r.userId.toStdString());
    st.bind(2, QJsonDocument(prefs).toJson(QJsonDocument::Compact).toStdString());
    st.exec();
    return BackendReply::data(prefs);
}

bool isListed(BackendServer &server, const QString &storeId)
{
    ensureTables(server);
    SQLite::Statement st(server.db().sql(), "SELECT listed FROM agent_listings WHERE store_id = ?");
    st.bind(1, storeId.toStdString());
    // A store without a row has never been listed or unlisted, and reads as not listed.
    return st.executeStep() && st.getColumn(0).getInt() != 0;
}

// Reading and changing both answer through here, so the two replies keep the same shape.
BackendReply listingReply(BackendServer &server, const QString &storeId)
{
    return BackendReply::data(QJsonObject{{QStringLiteral("listed"), isListed(server, storeId)},
                                          {QStringLiteral("rating"), QJsonObject{{QStringLiteral("count"), 0}}}});
}

BackendReply readListing(BackendServer &server, BackendRequest &r)
{
    return listingReply(server, r.storeId);
}

BackendReply changeListing(BackendServer &server, BackendRequest &r)
{
    // The role is checked before the body, so a caller with any other role, or none, gets the 403
    // whatever they sent.
    const QString role = memberRole(server, r.storeId, r.userId);
    if (role != QLatin1String("owner") && role != QLatin1String("admin"))
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"),
                                   QStringLiteral("Only the owner can list the store"));
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonValue listed = r.json().value(QStringLiteral("listed"));
    // A missing key is refused here too, as are 1 and "true": only a JSON boolean passes.
    if (!listed.isBool())
        return validationError(QStringLiteral("listed must be true or false"));
    // Must come before the statement is built, since SQLite resolves table names when it prepares
    // one.
    ensureTables(server);
    SQLite::Statement st(server.db().sql(),
                         "INSERT OR REPLACE INTO agent_listings (store_id, listed, updated_at) VALUES (?, ?, ?)");
    st.bind(1, r.storeId.toStdString());
    st.bind(2, listed.toBool() ? 1 : 0);
    // Whole seconds, unlike the createdAt of the sync records, which is in milliseconds; the two
    // cannot be compared directly.
    st.bind(3, static_cast<int64_t>(QDateTime::currentSecsSinceEpoch()));
    st.exec();
    // Reads the row back instead of echoing the body, so the reply shows what was stored.
    return listingReply(server, r.storeId);
}

} // namespace

void registerSettingsRoutes(BackendServer &server)
{
    // The preference routes carry no id in their path: the handlers take the user from the
    // request's userId. The listing routes name their store in the path and use the request's
    // storeId.
    addAccountRoute(server, "GET", QStringLiteral("/notification-preferences"), RouteAccess::Bearer, readPreferences);
    addAccountRoute(server, "PATCH", QStringLiteral("/notification-preferences"), RouteAccess::Bearer,
                    changePreferences);
    addAccountRoute(server, "GET", QStringLiteral("/stores/:storeId/agent-listing"), RouteAccess::Store, readListing,
                    MemberRight::ownerOnly());
    addAccountRoute(server, "PUT", QStringLiteral("/stores/:storeId/agent-listing"), RouteAccess::Store, changeListing,
                    MemberRight::ownerOnly());
}
