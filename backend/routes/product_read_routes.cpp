#include "routes/product_read_routes.h"

#include "backend_server.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {

void ensureTable(BackendServer &server)
{
    server.db().sql().exec("CREATE TABLE IF NOT EXISTS catalog_products ("
                           "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "id TEXT NOT NULL, store_id TEXT NOT NULL, body TEXT NOT NULL, "
                           "updated_at INTEGER NOT NULL); "
                           "CREATE UNIQUE INDEX IF NOT EXISTS idx_catalog_products_id "
                           "ON catalog_products (store_id, id);");
}

int boundedInt(const QString &text, int fallback, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return fallback;
    return std::clamp(v, low, high);
}

} // namespace

void seedCatalogProducts(BackendServer &server, const QString &storeId, const QList<QJsonObject> &products)
{
    ensureTable(server);
    SQLite::Database &db = server.db().sql();
    SQLite::Transaction tx(db);
    SQLite::Statement st(db, "INSERT INTO catalog_products (id, store_id, body, updated_at) VALUES (?, ?, ?, ?) "
                             "ON CONFLICT (store_id, id) DO UPDATE SET body = excluded.body, "
                             "updated_at = excluded.updated_at");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonObject &p : products) {
        st.bind(1, p.value(QStringLiteral("id")).toString().toStdString());
        st.bind(2, storeId.toStdString());
        st.bind(3, QJsonDocument(p).toJson(QJsonDocument::Compact).toStdString());
        st.bind(4, static_cast<int64_t>(now));
        st.exec();
        st.reset();
    }
    tx.commit();
}

void registerProductReadRoutes(BackendServer &server)
{
    ensureTable(server);
    server.addRoute(
        "GET", QStringLiteral("/stores/:storeId/products"), RouteAccess::Store, [&server](BackendRequest &r) {
            const QString storeId = r.pathParams.value(QStringLiteral("storeId"));
            const int page = boundedInt(r.queryValue(QStringLiteral("page")), 1, 1, 1'000'000);
            const int limit = boundedInt(r.queryValue(QStringLiteral("limit")), 500, 1, 500);
            SQLite::Database &db = server.db().sql();
            SQLite::Statement count(db, "SELECT COUNT(*) FROM catalog_products WHERE store_id = ?");
            count.bind(1, storeId.toStdString());
            count.executeStep();
            const qint64 total = count.getColumn(0).getInt64();
            SQLite::Statement st(db, "SELECT body FROM catalog_products WHERE store_id = ? "
                                     "ORDER BY seq LIMIT ? OFFSET ?");
            st.bind(1, storeId.toStdString());
            st.bind(2, limit);
            st.bind(3, static_cast<int64_t>(page - 1) * limit);
            QJsonArray rows;
            while (st.executeStep())
                rows.append(QJsonDocument::fromJson(QByteArray::fromStdString(st.getColumn(0).getString())).object());
            return BackendReply::data(QJsonObject{{QStringLiteral("products"), rows},
                                                  {QStringLiteral("page"), page},
                                                  {QStringLiteral("limit"), limit},
                                                  {QStringLiteral("total"), total}});
        });
}
