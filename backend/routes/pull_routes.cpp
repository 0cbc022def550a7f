// The pull routes of the sync engine: each collection of a store as the upload routes keep
// it (table "sync_records"), with paging and the "updatedSince" cursor (see
// product_read_routes.h for the reply's shape). Store members only.
#include "backend_server.h"
#include "routes/product_read_routes.h"
#include "routes/routes.h"
#include "sync_store.h"

#include <QJsonArray>
#include <memory>

using namespace backend_sync;
using backend_pull::isoTime;

namespace {

QJsonObject timedView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = view(r);
    if (!o.contains(QStringLiteral("createdAt")))
        o.insert(QStringLiteral("createdAt"), isoTime(createdAt));
    if (!o.contains(QStringLiteral("updatedAt")))
        o.insert(QStringLiteral("updatedAt"), isoTime(updatedAt));
    return o;
}

// A sale with its totals and lines as the pull reads them.
QJsonObject saleView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = timedView(r, createdAt, updatedAt);
    qint64 subtotal = 0;
    QJsonArray lines;
    for (const QJsonValue &v : r.body.value(QStringLiteral("items")).toArray()) {
        QJsonObject line = v.toObject();
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger();
        const qint64 unitPrice = line.value(QStringLiteral("unitPrice")).toInteger();
        if (!line.contains(QStringLiteral("totalPrice")))
            line.insert(QStringLiteral("totalPrice"), quantity * unitPrice);
        if (!line.contains(QStringLiteral("productName")) && line.contains(QStringLiteral("itemName")))
            line.insert(QStringLiteral("productName"), line.value(QStringLiteral("itemName")));
        subtotal += line.value(QStringLiteral("totalPrice")).toInteger();
        lines.append(line);
    }
    o.insert(QStringLiteral("items"), lines);
    if (!o.contains(QStringLiteral("subtotal")))
        o.insert(QStringLiteral("subtotal"), subtotal);
    if (!o.contains(QStringLiteral("grandTotal")))
        o.insert(QStringLiteral("grandTotal"),
                 std::max<qint64>(0, subtotal - r.body.value(QStringLiteral("discountAmount")).toInteger()));
    return o;
}

// The store named by the "storeId" query parameter, which the caller must belong to.
QString queryStore(BackendServer &server, const BackendRequest &r)
{
    const QString storeId = r.queryValue(QStringLiteral("storeId")).trimmed();
    if (storeId.isEmpty())
        invalid(QStringLiteral("storeId is required"));
    requireMember(server, storeId, r.userId);
    return storeId;
}

} // namespace

void registerPullRoutes(BackendServer &server)
{
    auto store = std::make_shared<SyncStore>(server.db());
    BackendServer *srv = &server;

    // Collections under "/stores/:storeId/<path>": record kind, list name, paged.
    struct Collection {
        const char *path;
        const char *kind;
        const char *list;
        bool paged;
    };
    static const Collection storeCollections[] = {
        {"services", "service", "services", false},
        {"jobs", "job", "jobs", false},
        {"customers", "customer", "customers", false},
        {"change-ious", "change_iou", "changeIous", false},
        {"units", "unit", "units", true},
        {"passports", "passport", "passports", true},
        {"swaps", "swap", "swaps", false},
        {"invoices", "invoice", "invoices", false},
    };
    for (const Collection &c : storeCollections) {
        const QString kind = QLatin1String(c.kind);
        const QString list = QLatin1String(c.list);
        const bool paged = c.paged;
        server.addRoute("GET", QStringLiteral("/stores/:storeId/") + QLatin1String(c.path), RouteAccess::Store,
                        guarded(store, [store, kind, list, paged](BackendRequest &r) {
                            return BackendReply::data(
                                backend_pull::pullCollection(*store, r, kind, r.storeId, list, paged, timedView));
                        }));
    }

    // Credits carry their repayments.
    server.addRoute(
        "GET", QStringLiteral("/stores/:storeId/credits"), RouteAccess::Store,
        guarded(store, [store](BackendRequest &r) {
            auto creditView = [store](const Record &rec, qint64 createdAt, qint64 updatedAt) {
                QJsonObject o = timedView(rec, createdAt, updatedAt);
                if (!o.contains(QStringLiteral("creditDate")))
                    o.insert(QStringLiteral("creditDate"), isoTime(createdAt));
                QJsonArray payments;
                for (const SyncStore::PulledRecord &p : store->childrenOf(QStringLiteral("credit_payment"), rec.id)) {
                    QJsonObject payment = timedView(p.record, p.createdAt, p.updatedAt);
                    if (!payment.contains(QStringLiteral("paidAt")))
                        payment.insert(QStringLiteral("paidAt"), isoTime(p.createdAt));
                    payments.append(payment);
                }
                o.insert(QStringLiteral("payments"), payments);
                return o;
            };
            return BackendReply::data(backend_pull::pullCollection(*store, r, QStringLiteral("credit"), r.storeId,
                                                                   QStringLiteral("credits"), false, creditView));
        }));

    // Sales and expenses name their store in the query.
    server.addRoute("GET", QStringLiteral("/sales"), RouteAccess::Bearer,
                    guarded(store, [store, srv](BackendRequest &r) {
                        const QString storeId = queryStore(*srv, r);
                        return BackendReply::data(backend_pull::pullCollection(
                            *store, r, QStringLiteral("sale"), storeId, QStringLiteral("sales"), true, saleView));
                    }));
    server.addRoute(
        "GET", QStringLiteral("/expenses"), RouteAccess::Bearer, guarded(store, [store, srv](BackendRequest &r) {
            const QString storeId = queryStore(*srv, r);
            return BackendReply::data(backend_pull::pullCollection(*store, r, QStringLiteral("expense"), storeId,
                                                                   QStringLiteral("expenses"), false, timedView));
        }));

    // The category fields of one product (no cursor).
    server.addRoute(
        "GET", QStringLiteral("/stores/:storeId/products/:productId/product-attributes"), RouteAccess::Store,
        guarded(store, [store](BackendRequest &r) {
            const QString productId = r.pathParams.value(QStringLiteral("productId"));
            SQLite::Statement st(store->sql(), "SELECT body FROM sync_records WHERE kind = 'product_attributes' "
                                               "AND store_id = ? AND deleted = 0 AND (parent_id = ? OR local_id = ?) "
                                               "ORDER BY updated_at DESC, rowid DESC LIMIT 1");
            st.bind(1, r.storeId.toStdString());
            st.bind(2, productId.toStdString());
            st.bind(3, productId.toStdString());
            QJsonValue attributes = QJsonValue::Null;
            if (st.executeStep())
                attributes = QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object();
            return BackendReply::data(QJsonObject{{QStringLiteral("productAttributes"), attributes}});
        }));

    // The store's team (no cursor).
    server.addRoute(
        "GET", QStringLiteral("/stores/:storeId/employees"), RouteAccess::Store,
        guarded(store, [store](BackendRequest &r) {
            SQLite::Statement st(store->sql(),
                                 "SELECT m.user_id, m.role, u.name, a.full_name, a.email FROM store_members m "
                                 "JOIN users u ON u.id = m.user_id LEFT JOIN accounts a ON a.user_id = m.user_id "
                                 "WHERE m.store_id = ? ORDER BY m.rowid");
            st.bind(1, r.storeId.toStdString());
            QJsonArray employees;
            while (st.executeStep()) {
                const QString fullName = QString::fromStdString(st.getColumn(3).getString());
                QJsonObject e{{QStringLiteral("id"), QString::fromStdString(st.getColumn(0).getString())},
                              {QStringLiteral("role"), QString::fromStdString(st.getColumn(1).getString())},
                              {QStringLiteral("fullName"),
                               fullName.isEmpty() ? QString::fromStdString(st.getColumn(2).getString()) : fullName},
                              {QStringLiteral("status"), QStringLiteral("active")}};
                if (!st.getColumn(4).isNull())
                    e.insert(QStringLiteral("email"), QString::fromStdString(st.getColumn(4).getString()));
                employees.append(e);
            }
            return BackendReply::data(QJsonObject{{QStringLiteral("employees"), employees}});
        }));

    // The store's own category templates (no cursor).
    server.addRoute("GET", QStringLiteral("/stores/:storeId/categories"), RouteAccess::Store,
                    guarded(store, [store](BackendRequest &r) {
                        const SyncStore::PullPage all = store->pullPage(QStringLiteral("category_template"), r.storeId,
                                                                        std::nullopt, false, 1'000'000, 0);
                        QJsonArray categories;
                        for (const SyncStore::PulledRecord &p : all.rows) {
                            QJsonObject o = view(p.record);
                            // A template keeps the id the device gave it.
                            if (!p.record.localId.isEmpty())
                                o.insert(QStringLiteral("id"), p.record.localId);
                            categories.append(o);
                        }
                        return BackendReply::data(QJsonObject{{QStringLiteral("categories"), categories}});
                    }));
}
