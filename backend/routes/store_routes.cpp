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
    // Goes through the same storeList call as myStores, narrowed to one id, so a single store has
    // the same shape as an entry of the list.
    const QJsonArray one = storeList(server, userId, EmployeeSettings::ForSalespersonMember, storeId);
    return one.isEmpty() ? QJsonObject() : one.first().toObject();
}

BackendReply myStores(BackendServer &server, BackendRequest &r)
{
    return BackendReply::data(storeList(server, r.userId, EmployeeSettings::ForSalespersonMember));
}

// Body, role and name are checked in that order before createStore runs. The reply shows the new
// store as the user's list would.
BackendReply addStore(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    // The role is looked up by user id on each call; nothing in the request body can claim it.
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
    // A store that the list does not return is sent as null and not as an empty object.
    return BackendReply::data(
        QJsonObject{{QStringLiteral("store"), store.isEmpty() ? QJsonValue() : QJsonValue(store)}}, 201);
}

// Limit on the layout once written as compact JSON, so spacing in the request does not count:
// 65536 bytes pass, 65537 are refused.
constexpr qsizetype kMaxLayoutBytes = 64 * 1024;

// Every change asked for is checked before any is made, then all are made together: a
// refused field leaves the store as it was.
BackendReply editStore(BackendServer &server, BackendRequest &r)
{
    if (!r.bodyIsJsonObject())
        return needJsonBody();
    const QJsonObject body = r.json();
    // Checks the form only, not a list of currencies: "EUR" passes, "eur" and "EURO" do not. Being
    // static, the expression is built once.
    static const QRegularExpression currencyRe(QStringLiteral("^[A-Z]{3}$"));
    static const QStringList businessTypes{QStringLiteral("retail"), QStringLiteral("service"),
                                           QStringLiteral("hybrid")};
    // One checked field waiting to be written. `null` defaults to false, so the business type and
    // the currency, which have no clearing form here, leave it out.
    struct Change {
        StoreDetail detail;
        QString value;
        bool null = false;
    };
    QList<Change> changes;
    auto refused = [](const QString &field, const QString &message) {
        BackendReply reply = validationError(message);
        return withField(reply, field);
    };
    // contains tells a field left out, which stays as it is, from one sent as null, which clears
    // it.
    if (body.contains(QStringLiteral("address"))) {
        const QJsonValue v = body.value(QStringLiteral("address"));
        if (!v.isString() && !v.isNull())
            return refused(QStringLiteral("address"), QStringLiteral("The address must be a text"));
        // A null value reads as an empty text, so null, "" and a text of spaces all lead to the
        // same change with `null` set. The limit applies to the trimmed text.
        const QString address = v.toString().trimmed();
        if (address.size() > 300)
            return refused(QStringLiteral("address"), QStringLiteral("The address is too long"));
        changes.append({StoreDetail::Address, address, address.isEmpty()});
    }
    if (body.contains(QStringLiteral("businessType"))) {
        // An empty text is not among the three types, so the type can be changed but not cleared.
        const QString type = textField(body, "businessType");
        if (!businessTypes.contains(type))
            return refused(QStringLiteral("businessType"), QStringLiteral("Unknown business type"));
        changes.append({StoreDetail::BusinessType, type});
    }
    if (body.contains(QStringLiteral("currency"))) {
        const QString currency = textField(body, "currency");
        if (!currencyRe.match(currency).hasMatch())
            return refused(QStringLiteral("currency"), QStringLiteral("Unknown currency"));
        changes.append({StoreDetail::Currency, currency});
    }
    if (body.contains(QStringLiteral("receiptTemplate"))) {
        const QJsonValue v = body.value(QStringLiteral("receiptTemplate"));
        if (!v.isObject() && !v.isNull())
            return refused(QStringLiteral("receiptTemplate"), QStringLiteral("The receipt layout must be an object"));
        // A null layout becomes "{}" here and passes the size check; the null flag passed with it
        // below is what marks it as cleared.
        const QByteArray layout = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        if (layout.size() > kMaxLayoutBytes)
            return refused(QStringLiteral("receiptTemplate"),
                           QStringLiteral("The receipt layout is too large (at most %1 bytes)").arg(kMaxLayoutBytes));
        changes.append({StoreDetail::ReceiptTemplate, QString::fromUtf8(layout), v.isNull()});
    }
    {
        // If a write throws, the transaction's destructor rolls back those before it. A body with
        // none of the four fields writes nothing and answers the store as it stands.
        SQLite::Transaction tx(server.db().sql());
        for (const Change &change : std::as_const(changes))
            setStoreDetail(server, r.storeId, change.detail, change.value, change.null);
        tx.commit();
    }
    // Read after the commit, so the reply shows the new values.
    QJsonObject store = oneStore(server, r.userId, r.storeId);
    // Where the list form leaves the address out, it is added as null, so the reply to an edit has
    // the key in either case.
    if (!store.contains(QStringLiteral("address")))
        store.insert(QStringLiteral("address"), QJsonValue());
    return BackendReply::data(store);
}

} // namespace

void registerStoreRoutes(BackendServer &server)
{
    // The first two need just a signed-in user, and addStore checks the role itself. editStore
    // holds no such check: it relies on the Store access and the owner-only right given here,
    // which must stay with it.
    addAccountRoute(server, "GET", QStringLiteral("/stores/mine"), RouteAccess::Bearer, myStores);
    addAccountRoute(server, "POST", QStringLiteral("/stores"), RouteAccess::Bearer, addStore);
    addAccountRoute(server, "PATCH", QStringLiteral("/stores/:storeId"), RouteAccess::Store, editStore,
                    MemberRight::ownerOnly());
}
