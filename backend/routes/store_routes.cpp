#include "routes/store_routes.h"

#include "backend_server.h"
#include "account_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

std::string s(const QString &v)
{
    return v.toStdString();
}

QString memberRole(BackendServer &server, const QString &storeId, const QString &userId)
{
    SQLite::Statement st(server.db().sql(), "SELECT role FROM store_members WHERE store_id = ? AND user_id = ?");
    st.bind(1, s(storeId));
    st.bind(2, s(userId));
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
}

QString userRole(BackendServer &server, const QString &userId)
{
    SQLite::Statement st(server.db().sql(), "SELECT role FROM users WHERE id = ?");
    st.bind(1, s(userId));
    return st.executeStep() ? QString::fromStdString(st.getColumn(0).getString()) : QString();
}

// The stores as the profile lists them (same fields, same order).
QJsonArray storesFor(BackendServer &server, const QString &userId, const QString &onlyStoreId = {})
{
    SQLite::Statement st(server.db().sql(),
                         "SELECT s.id, s.name, s.owner_id, s.created_at, d.category, d.city, d.address, d.currency, "
                         "d.business_type, d.receipt_template, d.invite_code, m.role, a.permissions "
                         "FROM store_members m JOIN stores s ON s.id = m.store_id "
                         "LEFT JOIN store_details d ON d.store_id = s.id "
                         "LEFT JOIN accounts a ON a.user_id = m.user_id "
                         "WHERE m.user_id = ? AND (? = '' OR s.id = ?) ORDER BY s.created_at, s.rowid");
    st.bind(1, s(userId));
    st.bind(2, s(onlyStoreId));
    st.bind(3, s(onlyStoreId));
    auto text = [&st](int i, const char *fallback) {
        return st.getColumn(i).isNull() ? QString::fromLatin1(fallback) : QString::fromStdString(st.getColumn(i).getString());
    };
    QJsonArray out;
    while (st.executeStep()) {
        const QString role = text(11, "");
        QJsonObject store{{QStringLiteral("id"), text(0, "")},
                          {QStringLiteral("name"), text(1, "")},
                          {QStringLiteral("ownerId"), text(2, "")},
                          {QStringLiteral("createdAt"),
                           QDateTime::fromSecsSinceEpoch(st.getColumn(3).getInt64(), Qt::UTC).toString(Qt::ISODateWithMs)},
                          {QStringLiteral("category"), text(4, "general")},
                          {QStringLiteral("city"), text(5, "")},
                          {QStringLiteral("currency"), text(7, "XAF")},
                          {QStringLiteral("businessType"), text(8, "retail")},
                          {QStringLiteral("role"), role}};
        if (!st.getColumn(6).isNull())
            store.insert(QStringLiteral("address"), text(6, ""));
        if (!st.getColumn(9).isNull())
            store.insert(QStringLiteral("receiptTemplate"), QJsonDocument::fromJson(text(9, "").toUtf8()).object());
        if ((role == QLatin1String("owner") || role == QLatin1String("admin")) && !st.getColumn(10).isNull())
            store.insert(QStringLiteral("inviteCode"), text(10, ""));
        if (role == QLatin1String("salesperson"))
            store.insert(QStringLiteral("employeeSettings"), QJsonDocument::fromJson(text(12, "{}").toUtf8()).object());
        out.append(store);
    }
    return out;
}

QString field(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : QString();
}

BackendReply validation(const QString &message)
{
    return BackendReply::error(400, QStringLiteral("VALIDATION_ERROR"), message);
}

} // namespace

void registerStoreRoutes(BackendServer &server)
{
    server.addRoute("GET", QStringLiteral("/stores/mine"), RouteAccess::Bearer, [&server](BackendRequest &r) {
        return BackendReply::data(storesFor(server, r.userId));
    });

    server.addRoute("POST", QStringLiteral("/stores"), RouteAccess::Bearer, [&server](BackendRequest &r) {
        if (!r.bodyIsJsonObject())
            return validation(QStringLiteral("A JSON object body is required"));
        if (userRole(server, r.userId) != QLatin1String("owner"))
            return BackendReply::error(403, QStringLiteral("FORBIDDEN"), QStringLiteral("Only owners can add a store"));
        const QJsonObject body = r.json();
        const QString name = field(body, "name");
        if (name.isEmpty() || name.size() > 120)
            return validation(QStringLiteral("A store name is required"));
        QJsonObject details{{QStringLiteral("city"), field(body, "city")}};
        if (!field(body, "category").isEmpty())
            details.insert(QStringLiteral("category"), field(body, "category"));
        const QString id = BackendAccounts::createStore(server, r.userId, name, details);
        const QJsonArray one = storesFor(server, r.userId, id);
        return BackendReply::data(QJsonObject{{QStringLiteral("store"), one.isEmpty() ? QJsonValue() : one.first()}}, 201);
    });

    server.addRoute("PATCH", QStringLiteral("/stores/:storeId"), RouteAccess::Store, [&server](BackendRequest &r) {
        if (!r.bodyIsJsonObject())
            return validation(QStringLiteral("A JSON object body is required"));
        const QString role = memberRole(server, r.storeId, r.userId);
        if (role != QLatin1String("owner") && role != QLatin1String("admin"))
            return BackendReply::error(403, QStringLiteral("FORBIDDEN"),
                                       QStringLiteral("Only the owner can change the store"));
        const QJsonObject body = r.json();
        static const QRegularExpression currencyRe(QStringLiteral("^[A-Z]{3}$"));
        static const QStringList businessTypes{QStringLiteral("retail"), QStringLiteral("service"),
                                               QStringLiteral("hybrid")};
        auto &db = server.db().sql();
        auto set = [&](const char *column, const QString &value, bool null) {
            SQLite::Statement st(db, std::string("UPDATE store_details SET ") + column + " = ? WHERE store_id = ?");
            if (null)
                st.bind(1);
            else
                st.bind(1, s(value));
            st.bind(2, s(r.storeId));
            st.exec();
        };
        if (body.contains(QStringLiteral("address"))) {
            const QJsonValue v = body.value(QStringLiteral("address"));
            if (!v.isString() && !v.isNull())
                return validation(QStringLiteral("The address must be a text"));
            const QString address = v.toString().trimmed();
            if (address.size() > 300)
                return validation(QStringLiteral("The address is too long"));
            set("address", address, address.isEmpty());
        }
        if (body.contains(QStringLiteral("businessType"))) {
            const QString type = field(body, "businessType");
            if (!businessTypes.contains(type))
                return validation(QStringLiteral("Unknown business type"));
            set("business_type", type, false);
        }
        if (body.contains(QStringLiteral("currency"))) {
            const QString currency = field(body, "currency");
            if (!currencyRe.match(currency).hasMatch())
                return validation(QStringLiteral("Unknown currency"));
            set("currency", currency, false);
        }
        if (body.contains(QStringLiteral("receiptTemplate"))) {
            const QJsonValue v = body.value(QStringLiteral("receiptTemplate"));
            if (!v.isObject() && !v.isNull())
                return validation(QStringLiteral("The receipt layout must be an object"));
            set("receipt_template", QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact)),
                v.isNull());
        }
        const QJsonArray one = storesFor(server, r.userId, r.storeId);
        QJsonObject store = one.isEmpty() ? QJsonObject() : one.first().toObject();
        if (!store.contains(QStringLiteral("address")))
            store.insert(QStringLiteral("address"), QJsonValue());
        return BackendReply::data(store);
    });
}
