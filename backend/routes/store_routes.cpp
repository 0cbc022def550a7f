// Stores: the signed-in user's list ("/stores/mine"), creating a further store (owners) and
// editing a store's address, business type, currency or receipt layout (its owner or an
// admin).
#include "account_store.h"
#include "routes/account_requests.h"
#include "routes/routes.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace BackendAccounts;

namespace {

// The user's store of that id as the store list shows it, or an empty object.
QJsonObject oneStore(BackendServer &server, const QString &userId, const QString &storeId)
{
    const QJsonArray one = storeList(server, userId, EmployeeSettings::ForSalespersonMember, storeId);
    return one.isEmpty() ? QJsonObject() : one.first().toObject();
}

BackendReply myStores(BackendServer &server, BackendRequest &r)
{
    return BackendReply::data(storeList(server, r.userId, EmployeeSettings::ForSalespersonMember));
}

BackendReply addStore(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    if (userRole(server, r.userId) != QLatin1String("owner"))
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("Only owners can add a store"));
    const QJsonObject body = r.json();
    const QString name = textField(body, "name");
    if (name.isEmpty() || name.size() > 120)
        return validationError(QStringLiteral("A store name is required"));
    QJsonObject details{{QStringLiteral("city"), textField(body, "city")}};
    if (!textField(body, "category").isEmpty())
        details.insert(QStringLiteral("category"), textField(body, "category"));
    const QString id = createStore(server, r.userId, name, details);
    const QJsonObject store = oneStore(server, r.userId, id);
    return BackendReply::data(
        QJsonObject{{QStringLiteral("store"), store.isEmpty() ? QJsonValue() : QJsonValue(store)}}, 201);
}

BackendReply editStore(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QString role = memberRole(server, r.storeId, r.userId);
    if (role != QLatin1String("owner") && role != QLatin1String("admin"))
        return BackendReply::error(403, QStringLiteral("FORBIDDEN"),
                                   QStringLiteral("Only the owner can change the store"));
    const QJsonObject body = r.json();
    static const QRegularExpression currencyRe(QStringLiteral("^[A-Z]{3}$"));
    static const QStringList businessTypes{QStringLiteral("retail"), QStringLiteral("service"),
                                           QStringLiteral("hybrid")};
    if (body.contains(QStringLiteral("address"))) {
        const QJsonValue v = body.value(QStringLiteral("address"));
        if (!v.isString() && !v.isNull())
            return validationError(QStringLiteral("The address must be a text"));
        const QString address = v.toString().trimmed();
        if (address.size() > 300)
            return validationError(QStringLiteral("The address is too long"));
        setStoreDetail(server, r.storeId, StoreDetail::Address, address, address.isEmpty());
    }
    if (body.contains(QStringLiteral("businessType"))) {
        const QString type = textField(body, "businessType");
        if (!businessTypes.contains(type))
            return validationError(QStringLiteral("Unknown business type"));
        setStoreDetail(server, r.storeId, StoreDetail::BusinessType, type, false);
    }
    if (body.contains(QStringLiteral("currency"))) {
        const QString currency = textField(body, "currency");
        if (!currencyRe.match(currency).hasMatch())
            return validationError(QStringLiteral("Unknown currency"));
        setStoreDetail(server, r.storeId, StoreDetail::Currency, currency, false);
    }
    if (body.contains(QStringLiteral("receiptTemplate"))) {
        const QJsonValue v = body.value(QStringLiteral("receiptTemplate"));
        if (!v.isObject() && !v.isNull())
            return validationError(QStringLiteral("The receipt layout must be an object"));
        setStoreDetail(server, r.storeId, StoreDetail::ReceiptTemplate,
                       QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)), v.isNull());
    }
    QJsonObject store = oneStore(server, r.userId, r.storeId);
    if (!store.contains(QStringLiteral("address")))
        store.insert(QStringLiteral("address"), QJsonValue());
    return BackendReply::data(store);
}

} // namespace

void registerStoreRoutes(BackendServer &server)
{
    addAccountRoute(server, "GET", QStringLiteral("/stores/mine"), RouteAccess::Bearer, myStores);
    addAccountRoute(server, "POST", QStringLiteral("/stores"), RouteAccess::Bearer, addStore);
    addAccountRoute(server, "PATCH", QStringLiteral("/stores/:storeId"), RouteAccess::Store, editStore);
}
