/*
 * Decides which store a queued row belongs to: the one its payload names, then the caller's
 * fallback, then the current store. Names are trimmed before they are compared, so " s1 " matches
 * "s1".
 */
#include "core/sync/user_stores.h"

#include <QJsonDocument>
#include <QJsonObject>

std::optional<QString> UserStores::storeOfPayload(const QString &payloadJson)
{
    const QJsonDocument doc = QJsonDocument::fromJson(payloadJson.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    // A number or a blank text counts as naming no store, which leaves the choice to the fallback.
    const QJsonValue named = doc.object().value(QStringLiteral("storeId"));
    if (!named.isString() || named.toString().trimmed().isEmpty())
        return std::nullopt;
    return named.toString().trimmed();
}

bool UserStores::takesPayload(const QString &payloadJson, const QString &fallbackStoreId) const
{
    const std::optional<QSet<QString>> ids = storeIds();
    // An unknown list takes no row at all, unlike guessing from the current store.
    if (!ids)
        return false;
    QString store = storeOfPayload(payloadJson).value_or(fallbackStoreId.trimmed());
    if (store.isEmpty())
        store = currentStoreId().value_or(QString()).trimmed();
    return !store.isEmpty() && ids->contains(store);
}

bool UserStores::currentStoreTakesPayload(const QString &payloadJson, const QString &fallbackStoreId) const
{
    const QString current = currentStoreId().value_or(QString()).trimmed();
    if (current.isEmpty())
        return takesPayload(payloadJson, fallbackStoreId);
    const QString store = storeOfPayload(payloadJson).value_or(fallbackStoreId.trimmed());
    return store.isEmpty() || store == current;
}
