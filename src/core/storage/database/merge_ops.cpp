#include "core/storage/database/merge_ops.h"

#include "core/models/json_fields.h"
#include "core/storage/database/app_database.h"
#include "core/storage/database/job_line_units.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/ledger_seeding.h"
#include "core/storage/database/pulled_refunds.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/raw_sql.h"
#include "core/storage/database/row_reader.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/typed_table.h"
#include "core/storage/database/unit_ops.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QVarLengthArray>
#include <cmath>
#include <limits>

// ---- value readers -------------------------------------------------------------------------------

namespace ServerValue {

namespace {

bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloatType(const QVariant &value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A double that holds a whole number within the range of qint64.
std::optional<qint64> wholeNumber(double d)
{
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
        return std::nullopt;
    return qint64(d);
}

} // namespace

QVariant text(const QVariant &value)
{
    if (isNull(value))
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isIntegerType(value))
        return QString::number(value.toLongLong());
    if (isFloatType(value)) {
        const double d = value.toDouble();
        if (const auto whole = wholeNumber(d))
            return QString::number(*whole);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return json(value, QString());
    return value.toString();
}

qint64 integer(const QVariant &value)
{
    if (isNull(value) || value.typeId() == QMetaType::Bool)
        return 0;
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return 0;
        const double t = std::trunc(d);
        if (t <= -9.2e18 || t >= 9.2e18)
            return 0;
        return qint64(t);
    }
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? n : 0;
    }
    return 0;
}

std::optional<qint64> epochMillis(const QVariant &value)
{
    if (isNull(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::Bool)
        return std::nullopt;
    if (isIntegerType(value))
        return value.toLongLong();
    if (isFloatType(value)) {
        if (const auto whole = wholeNumber(value.toDouble()))
            return *whole;
    }
    const QVariant asText = text(value);
    const auto parsed = parseIsoDateTime(asText.toString());
    if (!parsed)
        return std::nullopt;
    return parsed->toMSecsSinceEpoch();
}

std::optional<qint64> dateText(const QVariant &value)
{
    if (isNull(value) || value.typeId() != QMetaType::QString)
        return std::nullopt;
    const auto parsed = parseIsoDateTime(value.toString());
    if (!parsed)
        return std::nullopt;
    return parsed->toMSecsSinceEpoch();
}

QString json(const QVariant &value, const QString &fallback)
{
    if (isNull(value))
        return fallback;
    const QJsonValue v = QJsonValue::fromVariant(value);
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    // A scalar: its JSON text, taken out of a one-element array.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

} // namespace ServerValue

// ---- merges --------------------------------------------------------------------------------------

namespace {

using namespace ServerValue;

using OpsValue::orNull;

// The text of a key, or the fallback when it is absent or null.
QVariant textOr(const QVariantMap &item, const char *key, const QString &fallback)
{
    const QVariant v = text(item.value(QLatin1String(key)));
    return v.isValid() ? v : QVariant(fallback);
}

QVariant itemText(const QVariantMap &item, const char *key)
{
    return text(item.value(QLatin1String(key)));
}

// A key's text that must be present and not empty, or none.
std::optional<QString> requiredText(const QVariantMap &item, const char *key)
{
    const QVariant v = text(item.value(QLatin1String(key)));
    if (!v.isValid() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

// Logs an item left out for want of a value it needs; 0, the rows it wrote.
int leftOut(const char *collection, const QVariantMap &item, const char *idKey, const char *why)
{
    qWarning().noquote() << "[AppDatabase]" << collection << "item"
                         << text(item.value(QLatin1String(idKey))).toString().left(80) << "skipped:" << why;
    return 0;
}

// Runs `write` for every item, each under its own savepoint inside one transaction. An item
// the database refuses is rolled back to its savepoint, logged with its id and skipped.
template <class Write>
int mergeEach(AppDatabase &db, const char *collection, const QList<QVariantMap> &items, const char *idKey,
              Write &&write)
{
    if (items.isEmpty())
        return 0;
    return db.transaction([&] {
        int total = 0;
        for (const QVariantMap &item : items) {
            try {
                total += db.transaction([&] { return write(item); });
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase]" << collection << "item"
                                     << text(item.value(QLatin1String(idKey))).toString().left(80)
                                     << "skipped:" << e.message();
            }
        }
        return total;
    });
}

} // namespace

int MergeOps::hydrateUnits(const QString &storeId, const QList<QVariantMap> &units)
{
    AppDatabase &db = database();
    return mergeEach(db, "units", units, "id", [&](const QVariantMap &u) -> int {
        const auto id = requiredText(u, "id");
        const auto productId = requiredText(u, "productId");
        if (!id || !productId)
            return leftOut("units", u, "id", "it names no unit id or no product");
        const qint64 now = m_db.nowMillis();
        return db.execute(
            QStringLiteral(
                "INSERT INTO product_units (id, product_id, store_id, imei, variant_key, variant_label, cost_price, "
                "selling_price, attributes_json, status, sold_sale_id, acquired_from, note, sync_status, created_at, "
                "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?, ?) "
                "ON CONFLICT(id) DO UPDATE SET product_id = excluded.product_id, imei = excluded.imei, "
                "variant_key = excluded.variant_key, variant_label = excluded.variant_label, "
                "cost_price = excluded.cost_price, selling_price = excluded.selling_price, "
                "attributes_json = excluded.attributes_json, status = excluded.status, "
                "sold_sale_id = excluded.sold_sale_id, acquired_from = excluded.acquired_from, note = excluded.note, "
                "updated_at = excluded.updated_at WHERE product_units.sync_status = 'synced'"),
            {*id, *productId, textOr(u, "storeId", storeId), itemText(u, "imei"), itemText(u, "variantKey"),
             itemText(u, "variantLabel"), integer(u.value(QStringLiteral("costPrice"))),
             integer(u.value(QStringLiteral("sellingPrice"))),
             json(u.value(QStringLiteral("attributes")), QStringLiteral("{}")), textOr(u, "status", "in_stock"),
             itemText(u, "soldSaleId"), textOr(u, "acquiredFrom", "new"), itemText(u, "note"),
             epochMillis(u.value(QStringLiteral("createdAt"))).value_or(now),
             epochMillis(u.value(QStringLiteral("updatedAt"))).value_or(now)});
    });
}

int MergeOps::hydratePassports(const QString &storeId, const QList<QVariantMap> &passports)
{
    AppDatabase &db = database();
    return mergeEach(db, "passports", passports, "imei", [&](const QVariantMap &p) -> int {
        const auto imei = requiredText(p, "imei");
        if (!imei)
            return leftOut("passports", p, "id", "it names no IMEI");
        const qint64 now = m_db.nowMillis();
        const QVariantMap columns{
            {QStringLiteral("imei"), *imei},
            {QStringLiteral("store_id"), textOr(p, "storeId", storeId)},
            {QStringLiteral("unit_id"), itemText(p, "unitId")},
            {QStringLiteral("product_id"), itemText(p, "productId")},
            {QStringLiteral("model"), itemText(p, "model")},
            {QStringLiteral("variant_label"), itemText(p, "variantLabel")},
            {QStringLiteral("sold_by_store_id"), itemText(p, "soldByStoreId")},
            {QStringLiteral("sold_by_store_name"), itemText(p, "soldByStoreName")},
            {QStringLiteral("sale_id"), itemText(p, "saleId")},
            {QStringLiteral("sale_date"), orNull(epochMillis(p.value(QStringLiteral("saleDate"))))},
            {QStringLiteral("owner_customer_id"), itemText(p, "ownerCustomerId")},
            {QStringLiteral("owner_name"), itemText(p, "ownerName")},
            {QStringLiteral("owner_phone"), itemText(p, "ownerPhone")},
            {QStringLiteral("warranty_months"), integer(p.value(QStringLiteral("warrantyMonths")))},
            {QStringLiteral("warranty_until"), orNull(epochMillis(p.value(QStringLiteral("warrantyUntil"))))},
            {QStringLiteral("warranty_source"), textOr(p, "warrantySource", "none")},
            {QStringLiteral("status"), textOr(p, "status", "active")},
            {QStringLiteral("origin"), textOr(p, "origin", "in_network")},
            {QStringLiteral("external_receipt_note"), itemText(p, "externalReceiptNote")},
            {QStringLiteral("condition_json"), json(p.value(QStringLiteral("condition")), QStringLiteral("{}"))},
            {QStringLiteral("history_json"), json(p.value(QStringLiteral("history")), QStringLiteral("[]"))},
            {QStringLiteral("created_at"), epochMillis(p.value(QStringLiteral("createdAt"))).value_or(now)},
            {QStringLiteral("updated_at"), epochMillis(p.value(QStringLiteral("updatedAt"))).value_or(now)}};
        return db.units().upsertPassport(columns, UnitOps::PassportWrite::server);
    });
}

int MergeOps::hydrateSwaps(const QString &storeId, const QList<QVariantMap> &swaps)
{
    AppDatabase &db = database();
    return mergeEach(db, "swaps", swaps, "id", [&](const QVariantMap &s) -> int {
        const auto id = requiredText(s, "id");
        if (!id)
            return leftOut("swaps", s, "id", "it has no id");
        return db.execute(
            QStringLiteral(
                "INSERT INTO swap_transactions (id, store_id, swap_type, incoming_imei, incoming_unit_id, "
                "incoming_value, outgoing_imei, outgoing_unit_id, outgoing_price, cash_difference, direction, "
                "payment_method, customer_id, customer_name, customer_phone, valuation_json, note, sync_status, "
                "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?) "
                "ON CONFLICT(id) DO UPDATE SET swap_type = excluded.swap_type, "
                "incoming_imei = excluded.incoming_imei, incoming_unit_id = excluded.incoming_unit_id, "
                "incoming_value = excluded.incoming_value, outgoing_imei = excluded.outgoing_imei, "
                "outgoing_unit_id = excluded.outgoing_unit_id, outgoing_price = excluded.outgoing_price, "
                "cash_difference = excluded.cash_difference, direction = excluded.direction, "
                "payment_method = excluded.payment_method, customer_id = excluded.customer_id, "
                "customer_name = excluded.customer_name, customer_phone = excluded.customer_phone, "
                "valuation_json = excluded.valuation_json, note = excluded.note "
                "WHERE swap_transactions.sync_status = 'synced'"),
            {*id, textOr(s, "storeId", storeId), textOr(s, "swapType", "even"), itemText(s, "incomingImei"),
             itemText(s, "incomingUnitId"), integer(s.value(QStringLiteral("incomingValue"))),
             itemText(s, "outgoingImei"), itemText(s, "outgoingUnitId"),
             integer(s.value(QStringLiteral("outgoingPrice"))), integer(s.value(QStringLiteral("cashDifference"))),
             textOr(s, "direction", "even"), itemText(s, "paymentMethod"), itemText(s, "customerId"),
             itemText(s, "customerName"), itemText(s, "customerPhone"),
             json(s.value(QStringLiteral("valuation")), QStringLiteral("{}")), itemText(s, "note"),
             dateText(s.value(QStringLiteral("createdAt"))).value_or(m_db.nowMillis())});
    });
}

int MergeOps::hydrateInvoices(const QString &storeId, const QList<QVariantMap> &invoices)
{
    AppDatabase &db = database();
    return mergeEach(db, "invoices", invoices, "id", [&](const QVariantMap &inv) -> int {
        const auto id = requiredText(inv, "id");
        const QVariant number = itemText(inv, "number");
        if (!id || !number.isValid())
            return leftOut("invoices", inv, "id", "it has no id or no number");
        const int changed = db.execute(
            QStringLiteral(
                "INSERT INTO invoices (id, store_id, number, customer_id, customer_name, customer_phone, "
                "customer_address, subtotal, discount_amount, tax_amount, grand_total, payment_method, status, notes, "
                "due_date, sale_id, currency, settled_at, cancelled_at, issued_at, updated_at, sync_status) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'synced') "
                "ON CONFLICT(id) DO UPDATE SET customer_name = excluded.customer_name, "
                "customer_phone = excluded.customer_phone, customer_address = excluded.customer_address, "
                "subtotal = excluded.subtotal, discount_amount = excluded.discount_amount, "
                "tax_amount = excluded.tax_amount, grand_total = excluded.grand_total, "
                "payment_method = excluded.payment_method, status = excluded.status, notes = excluded.notes, "
                "due_date = excluded.due_date, sale_id = excluded.sale_id, currency = excluded.currency, "
                "settled_at = excluded.settled_at, cancelled_at = excluded.cancelled_at, "
                "updated_at = excluded.updated_at WHERE invoices.sync_status = 'synced'"),
            {*id,
             storeId,
             number,
             itemText(inv, "customerId"),
             itemText(inv, "customerName"),
             itemText(inv, "customerPhone"),
             itemText(inv, "customerAddress"),
             integer(inv.value(QStringLiteral("subtotal"))),
             integer(inv.value(QStringLiteral("discountAmount"))),
             integer(inv.value(QStringLiteral("taxAmount"))),
             integer(inv.value(QStringLiteral("grandTotal"))),
             textOr(inv, "paymentMethod", "cash"),
             textOr(inv, "status", "unpaid"),
             itemText(inv, "notes"),
             orNull(dateText(inv.value(QStringLiteral("dueDate")))),
             itemText(inv, "saleId"),
             itemText(inv, "currency"),
             orNull(dateText(inv.value(QStringLiteral("settledAt")))),
             orNull(dateText(inv.value(QStringLiteral("cancelledAt")))),
             dateText(inv.value(QStringLiteral("issuedAt"))).value_or(m_db.nowMillis()),
             m_db.nowMillis()});
        const QVariant items = inv.value(QStringLiteral("items"));
        if (changed <= 0 || items.typeId() != QMetaType::QVariantList)
            return changed;

        // The unit a line held stays with the line of the same id (the server does not send it).
        QHash<QString, QVariant> heldUnits;
        for (const QVariantMap &line :
             db.select(QStringLiteral("SELECT id, unit_id FROM invoice_items WHERE invoice_id = ?"), {*id}))
            heldUnits.insert(line.value(QStringLiteral("id")).toString(), line.value(QStringLiteral("unit_id")));
        db.execute(QStringLiteral("DELETE FROM invoice_items WHERE invoice_id = ?"), {*id});
        const QVariantList lines = items.toList();
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap line = lines[i].toMap();
            const QVariant lineIdValue = itemText(line, "id");
            const QString lineId =
                lineIdValue.isValid() ? lineIdValue.toString() : *id + QLatin1Char('_') + QString::number(i + 1);
            QVariant unitId = itemText(line, "unitId");
            if (!unitId.isValid())
                unitId = heldUnits.value(lineId);
            db.execute(QStringLiteral("INSERT OR REPLACE INTO invoice_items (id, invoice_id, product_id, item_name, "
                                      "quantity, unit_price, total_price, unit_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                       {lineId, *id, itemText(line, "productId"), textOr(line, "itemName", QString()),
                        integer(line.value(QStringLiteral("quantity"))),
                        integer(line.value(QStringLiteral("unitPrice"))),
                        integer(line.value(QStringLiteral("totalPrice"))), unitId});
        }
        return changed;
    });
}

int MergeOps::hydrateProductAttributes(const QString &storeId, const QString &productId,
                                       const std::optional<QString> &categoryId, const QVariantMap &attributes)
{
    if (attributes.isEmpty())
        return 0;
    return database().execute(
        QStringLiteral("INSERT INTO product_attributes (product_id, store_id, category_id, attributes_json, "
                       "sync_status, updated_at) VALUES (?, ?, ?, ?, 'synced', ?) ON CONFLICT(product_id) DO UPDATE "
                       "SET category_id = excluded.category_id, attributes_json = excluded.attributes_json, "
                       "updated_at = excluded.updated_at WHERE product_attributes.sync_status = 'synced'"),
        {productId, storeId, orNull(categoryId), json(attributes, QStringLiteral("{}")), m_db.nowMillis()});
}

void MergeOps::cacheStoreMembers(const QString &storeId, const QList<QVariantMap> &members)
{
    AppDatabase &db = database();
    const qint64 now = m_db.nowMillis();
    db.transaction([&] {
        db.execute(QStringLiteral("DELETE FROM store_members WHERE store_id = ?"), {storeId});
        for (const QVariantMap &m : members) {
            const QString id = text(m.value(QStringLiteral("id"))).toString().trimmed();
            if (id.isEmpty())
                continue;
            const QVariant rate = m.value(QStringLiteral("commissionRate"));
            double commission = 0;
            if (rate.isValid() && !rate.isNull()) {
                const int type = rate.typeId();
                if (type == QMetaType::Bool ||
                    (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::Int &&
                     type != QMetaType::LongLong && type != QMetaType::UInt && type != QMetaType::ULongLong))
                    OpsCheck::refuse(
                        QStringLiteral("the commission rate of member %1 is not a number").arg(id.left(60)));
                commission = rate.toDouble();
            }
            db.execute(QStringLiteral("INSERT OR REPLACE INTO store_members (id, store_id, full_name, email, role, "
                                      "status, salesperson_code, commission_rate, cached_at) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                       {id, storeId, itemText(m, "fullName"), itemText(m, "email"), textOr(m, "role", "salesperson"),
                        textOr(m, "status", "active"), itemText(m, "salespersonCode"), commission, now});
        }
    });
}

bool MergeOps::hydrateCategoryTemplate(const QString &id, const QString &nameEn, const std::optional<QString> &nameFr,
                                       int sortOrder, const QString &storeId, const QString &templateJson)
{
    AppDatabase &db = database();
    return db.transaction([&] {
        if (db.selectOne(QStringLiteral("SELECT 1 AS queued FROM sync_queue WHERE entity_type = 'category_template' "
                                        "AND local_id = ? LIMIT 1"),
                         {id}))
            return false;
        const qint64 now = m_db.nowMillis();
        db.execute(QStringLiteral("INSERT INTO category_templates (id, store_id, name_en, name_fr, template_json, "
                                  "is_built_in, sort_order, sync_status, created_at, updated_at) "
                                  "VALUES (?, ?, ?, ?, ?, 0, ?, 'synced', ?, ?) ON CONFLICT(id) DO UPDATE SET "
                                  "name_en = excluded.name_en, name_fr = excluded.name_fr, "
                                  "template_json = excluded.template_json, sort_order = excluded.sort_order, "
                                  "sync_status = 'synced', updated_at = excluded.updated_at"),
                   {id, storeId, nameEn, orNull(nameFr), templateJson, sortOrder, now, now});
        return true;
    });
}

// ---- products and expenses -----------------------------------------------------------------------

namespace {

ColumnMap withoutColumns(const ColumnMap &map, std::initializer_list<const char *> names)
{
    ColumnMap out;
    for (const auto &entry : map) {
        bool drop = false;
        for (const char *n : names)
            drop = drop || entry.first == QLatin1String(n);
        if (!drop)
            out.append(entry);
    }
    return out;
}

void setColumn(ColumnMap &map, const QString &name, const QVariant &value)
{
    for (auto &entry : map)
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    map.append({name, value});
}

struct WrittenProduct {
    QString id;
    qint64 quantity;
    QString storeId;
};

// A stored product as the download of a server row meets it.
struct StoredProduct {
    QString id;
    QString storeId;
    qint64 quantity = 0;
    QString syncStatus;
};

// The stored products that downloaded rows may stand for, read a few hundred ids at a time:
// the row under the server's id, else one linked to it by remote id.
struct StoredProducts {
    QHash<QString, StoredProduct> byId;
    QHash<QString, QString> byRemoteId; // remote id -> local id of the first such row

    const StoredProduct *find(const QString &serverId) const
    {
        if (const auto own = byId.constFind(serverId); own != byId.constEnd())
            return &*own;
        if (const auto linked = byRemoteId.constFind(serverId); linked != byRemoteId.constEnd())
            if (const auto row = byId.constFind(*linked); row != byId.constEnd())
                return &*row;
        return nullptr;
    }
};

StoredProducts storedProducts(AppDatabase &db, const QList<LocalProductsCompanion> &products)
{
    constexpr qsizetype kChunk = 500;
    StoredProducts out;
    const auto read = [&](const QString &sql, const QString &ids, bool linked) {
        RawSql(db).readRows(sql, {ids}, [&](const RowReader &row) {
            StoredProduct p{row.text(0), row.text(1), row.integer(2), row.text(3)};
            if (linked)
                out.byRemoteId.insert(row.text(4), p.id);
            out.byId.insert(p.id, std::move(p));
        });
    };
    for (qsizetype from = 0; from < products.size(); from += kChunk) {
        // Bound as one list (read back with json_each): one statement text whatever the count.
        QJsonArray list;
        for (qsizetype i = from; i < std::min(products.size(), from + kChunk); ++i)
            if (products[i].id.present() && !products[i].id.value().isEmpty())
                list.append(products[i].id.value());
        if (list.isEmpty())
            continue;
        const QString ids = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        read(QStringLiteral("SELECT id, store_id, quantity, sync_status FROM local_products WHERE id IN "
                            "(SELECT value FROM json_each(?1))"),
             ids, false);
        // Linked rows in reverse rowid order, so that the first of several stays in the map; found
        // by the index of linked rows (MergeOps::indexProductsByRemoteId), whose condition it names.
        read(QStringLiteral("SELECT id, store_id, quantity, sync_status, remote_id FROM local_products WHERE "
                            "remote_id IN (SELECT value FROM json_each(?1)) AND remote_id <> id ORDER BY rowid DESC"),
             ids, true);
    }
    return out;
}

// The writes of downloaded products: one statement text per set of columns, made once and
// prepared once, the values bound in the table's column order (no map per row).
class ProductWrites {
public:
    explicit ProductWrites(AppDatabase &db) : m_db(db) {}

    void insert(const ColumnMap &columns)
    {
        const Shape &shape = shapeOf(columns, m_inserts, [](const ColumnMap &ordered) {
            return TypedSql::insertStatement(table(), ordered, TypedSql::WriteKind::Insert);
        });
        RawSql(m_db).execute(shape.statement, shape.values(columns), {m_tableName});
    }

    void update(const ColumnMap &set, const QString &localId)
    {
        if (set.isEmpty())
            return;
        const Shape &shape = shapeOf(set, m_updates, [](const ColumnMap &ordered) {
            return TypedSql::updateStatement(table(), ordered, QStringLiteral("\"id\" = ?"));
        });
        QVariantList values = shape.values(set);
        values.append(localId);
        RawSql(m_db).execute(shape.statement, values, {m_tableName});
    }

private:
    static const LocalProductsTable &table() { return TypedTable<LocalProductsTable>::table(); }

    // The statement of maps that name the same columns in the same order, and where each entry
    // goes in it. Maps are matched by the very texts of their names: the shape holds a copy of
    // each, so that no other text can come to live where one of them lives.
    struct Shape {
        QList<QString> names;
        QList<qsizetype> order; // entry index per bound value, in column order
        QString statement;

        bool matches(const ColumnMap &map) const
        {
            if (map.size() != names.size())
                return false;
            for (qsizetype i = 0; i < map.size(); ++i)
                if (map[i].first.constData() != names[i].constData() || map[i].first.size() != names[i].size())
                    return false;
            return true;
        }
        QVariantList values(const ColumnMap &map) const
        {
            QVariantList out;
            out.reserve(order.size() + 1);
            for (const qsizetype i : order)
                out.append(map[i].second);
            return out;
        }
    };

    template <class MakeStatement>
    const Shape &shapeOf(const ColumnMap &map, QList<Shape> &shapes, const MakeStatement &make)
    {
        // The rows of one download come in a few shapes; the last one met is tried first.
        for (qsizetype i = shapes.size() - 1; i >= 0; --i)
            if (shapes[i].matches(map)) {
                if (i != shapes.size() - 1)
                    shapes.move(i, shapes.size() - 1);
                return shapes.last();
            }
        Shape shape;
        shape.order = columnOrder(map);
        ColumnMap ordered;
        ordered.reserve(map.size());
        for (const qsizetype i : std::as_const(shape.order))
            ordered.append(map[i]);
        // Made before the shape is kept: a name that is no column is refused here, every time.
        shape.statement = make(ordered);
        for (const auto &entry : map)
            shape.names.append(entry.first);
        if (shapes.size() >= kShapesKept)
            shapes.removeFirst();
        shapes.append(std::move(shape));
        return shapes.last();
    }

    // The entry indexes in the order of their columns in the table (a name that is not a column
    // goes last and is refused when the statement is made).
    static QList<qsizetype> columnOrder(const ColumnMap &map)
    {
        static const QHash<QString, int> places = [] {
            QHash<QString, int> out;
            int i = 0;
            for (const ColumnDef &col : table().columns())
                out.insert(QString::fromLatin1(col.sqlName), i++);
            return out;
        }();
        QVarLengthArray<std::pair<int, qsizetype>, 64> keyed;
        for (qsizetype i = 0; i < map.size(); ++i)
            keyed.append({places.value(map[i].first, std::numeric_limits<int>::max()), i});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QList<qsizetype> order;
        order.reserve(keyed.size());
        for (const auto &k : keyed)
            order.append(k.second);
        return order;
    }

    static constexpr qsizetype kShapesKept = 16;

    AppDatabase &m_db;
    const QString m_tableName = QStringLiteral("local_products");
    QList<Shape> m_inserts;
    QList<Shape> m_updates;
};

// Refuses a row whose columns break the table's rules; the message is made only for a refusal.
void checkDownloadedProduct(const ColumnMap &columns, bool isInserting, const QString &serverId)
{
    const LocalProductsTable &table = TypedTable<LocalProductsTable>::table();
    const auto refused = table.validateIntegrity(columns, isInserting);
    if (!refused.isEmpty())
        table.failIntegrity(refused, QStringLiteral("downloaded product ") + serverId);
}

// Of the stored products `ids`, those whose stock changed here in a change the server has not
// received yet: a stock movement or a restock waiting for upload (one the server refused for
// good waits no longer: the server's count stands), or a sale of them not yet on the server. Their server count is
// older than the local one. Read a few hundred ids at a time, each part found through the product's index.
QSet<QString> productsWithUnsentStock(AppDatabase &db, const QList<QString> &ids)
{
    constexpr qsizetype kChunk = 500;
    QSet<QString> out;
    for (qsizetype from = 0; from < ids.size(); from += kChunk) {
        QJsonArray list;
        for (qsizetype i = from; i < std::min(ids.size(), from + kChunk); ++i)
            list.append(ids[i]);
        const QString bound = QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
        RawSql(db).readRows(
            QStringLiteral(
                "SELECT product_id FROM stock_movements WHERE product_id IN (SELECT value FROM json_each(?1)) "
                "AND sync_status NOT IN ('synced', 'abandoned', 'sync_failed') "
                "UNION SELECT product_id FROM stock_history WHERE product_id IN "
                "(SELECT value FROM json_each(?1)) AND sync_status NOT IN ('synced', 'sync_failed') "
                "UNION SELECT i.product_id FROM local_sale_items i JOIN local_sales s ON s.id = i.sale_id "
                "WHERE i.product_id IN (SELECT value FROM json_each(?1)) AND (s.sync_status <> 'synced' "
                "OR s.id IN (SELECT local_id FROM sync_queue WHERE entity_type = 'sale'))"),
            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    }
    return out;
}

} // namespace

LargeWriteCache::LargeWriteCache(AppDatabase &db, qsizetype rows) : m_db(db)
{
    if (rows < kLargeWrite)
        return;
    RawSql sql(db);
    sql.readRows(QStringLiteral("PRAGMA cache_size"), {},
                 [this](const RowReader &row) { m_previous = row.integer(0); });
    if (m_previous && *m_previous >= 0 && *m_previous >= kPages)
        m_previous.reset();
    else if (m_previous && *m_previous < 0 && -*m_previous >= kKibibytes)
        m_previous.reset();
    if (m_previous)
        sql.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kKibibytes));
}

LargeWriteCache::~LargeWriteCache()
{
    if (!m_previous)
        return;
    try {
        RawSql(m_db).execute(QStringLiteral("PRAGMA cache_size = %1").arg(*m_previous));
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] page cache not set back:" << e.message();
    }
}

int MergeOps::syncProducts(const QList<LocalProduct> &products)
{
    QList<LocalProductsCompanion> carried;
    carried.reserve(products.size());
    for (const LocalProduct &p : products) {
        // Every field that holds a value, as an update set.
        LocalProductsCompanion c;
        c.id = p.id;
        c.storeId = p.storeId;
        c.costPrice = p.costPrice;
        c.sellingPrice = p.sellingPrice;
        c.quantity = p.quantity;
        c.lowStockThreshold = p.lowStockThreshold;
        c.tracksStock = p.tracksStock;
        c.isActive = p.isActive;
        c.syncStatus = p.syncStatus;
        c.createdAt = p.createdAt;
        c.updatedAt = p.updatedAt;
        if (p.globalProductId)
            c.globalProductId = p.globalProductId;
        if (p.customName)
            c.customName = p.customName;
        if (p.minPrice)
            c.minPrice = p.minPrice;
        if (p.category)
            c.category = p.category;
        if (p.unit)
            c.unit = p.unit;
        if (p.globalNameEn)
            c.globalNameEn = p.globalNameEn;
        if (p.globalNameFr)
            c.globalNameFr = p.globalNameFr;
        if (p.imageUrl)
            c.imageUrl = p.imageUrl;
        if (p.imagePublicId)
            c.imagePublicId = p.imagePublicId;
        if (p.expiryDate)
            c.expiryDate = p.expiryDate;
        if (p.remoteId)
            c.remoteId = p.remoteId;
        if (p.deletedAt)
            c.deletedAt = p.deletedAt;
        carried.append(c);
    }
    return syncProducts(carried);
}

int MergeOps::syncProducts(const QList<LocalProductsCompanion> &products)
{
    if (products.isEmpty())
        return 0;
    AppDatabase &db = database();
    // A large download (a first pull of the catalogue) writes more pages in its transaction
    // than SQLite's page cache holds by default, which then spills them to the log in the
    // middle of the transaction and reads them back; the connection gets a larger cache for it.
    const LargeWriteCache cache(db, products.size());
    QList<WrittenProduct> written;
    db.transaction([&] {
        StoredProducts stored = storedProducts(db, products);
        const QSet<QString> unsentStock = productsWithUnsentStock(db, stored.byId.keys());
        ProductWrites writes(db);
        for (const LocalProductsCompanion &product : products) {
            const QString serverId = product.id.present() ? product.id.value() : QString();
            // Each row is written by one statement at most, which SQLite undoes alone when it
            // fails: a refused row leaves the others standing without a savepoint of its own.
            try {
                if (serverId.isEmpty())
                    OpsCheck::refuse(QStringLiteral("a downloaded product needs its id"));
                ColumnMap columns = product.toColumns(true);
                setColumn(columns, QStringLiteral("sync_status"), QStringLiteral("synced"));
                // A download writes whole server rows: the catalogue names, which no update
                // set of a local edit writes, come with them.
                if (product.globalNameEn.present())
                    setColumn(columns, QStringLiteral("global_name_en"), orNull(product.globalNameEn.value()));
                if (product.globalNameFr.present())
                    setColumn(columns, QStringLiteral("global_name_fr"), orNull(product.globalNameFr.value()));
                const StoredProduct *local = stored.find(serverId);
                if (local && local->syncStatus != QLatin1String("synced")) {
                    qInfo().noquote() << "[AppDatabase] downloaded product" << serverId.left(80)
                                      << "kept: its local change waits for upload";
                    continue;
                }
                if (local) {
                    const QString localId = local->id;
                    // The local count already holds a change the server has not seen.
                    const bool keepCount = unsentStock.contains(localId);
                    if (keepCount)
                        qInfo().noquote() << "[AppDatabase] downloaded product" << serverId.left(80)
                                          << "keeps its local count: a stock change waits for upload";
                    const ColumnMap set = keepCount ? withoutColumns(columns, {"id", "remote_id", "quantity"})
                                                    : withoutColumns(columns, {"id", "remote_id"});
                    checkDownloadedProduct(set, false, serverId);
                    writes.update(set, localId);
                    const QVariant quantity = columnMapValue(set, QStringLiteral("quantity"));
                    const QVariant store = columnMapValue(set, QStringLiteral("store_id"));
                    StoredProduct &row = stored.byId[localId];
                    row.quantity = quantity.isValid() ? quantity.toLongLong() : local->quantity;
                    row.storeId = store.isValid() ? store.toString() : local->storeId;
                    written.append({localId, row.quantity, row.storeId});
                    continue;
                }
                checkDownloadedProduct(columns, true, serverId);
                writes.insert(columns);
                const StoredProduct row{serverId, columnMapValue(columns, QStringLiteral("store_id")).toString(),
                                        columnMapValue(columns, QStringLiteral("quantity")).toLongLong(),
                                        QStringLiteral("synced")};
                stored.byId.insert(serverId, row);
                written.append({serverId, row.quantity, row.storeId});
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase] products item" << serverId.left(80) << "skipped:" << e.message();
            }
        }
    });
    // The ledger follows the downloaded quantities, after the products are written, in one
    // transaction, a few hundred products per statement; a product whose ledger cannot be
    // brought into line is logged and skipped alone (LedgerSeeding).
    try {
        QList<LedgerSeeding::Seed> seeds;
        seeds.reserve(written.size());
        for (const WrittenProduct &p : std::as_const(written))
            seeds.append({p.id, p.quantity, p.storeId});
        db.transaction([&] { LedgerSeeding::seedOpeningBalances(db, seeds); });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] ledgers of downloaded products not brought into line:" << e.message();
    }
    return int(written.size());
}

int MergeOps::bulkInsertExpenses(const QList<LocalExpensesCompanion> &expenses)
{
    if (expenses.isEmpty())
        return 0;
    AppDatabase &db = database();
    const LocalExpensesTable &table = TypedTable<LocalExpensesTable>::table();
    return db.transaction([&] {
        int count = 0;
        for (const LocalExpensesCompanion &expense : expenses) {
            const QString serverId = expense.id.present() ? expense.id.value() : QString();
            try {
                count += db.transaction([&] {
                    if (serverId.isEmpty())
                        OpsCheck::refuse(QStringLiteral("a downloaded expense needs its id"));
                    ColumnMap columns = expense.toColumns(true);
                    setColumn(columns, QStringLiteral("sync_status"), QStringLiteral("synced"));
                    // A device-made expense already linked to this server id.
                    const auto linked = db.selectOne(
                        QStringLiteral("SELECT id, sync_status FROM local_expenses WHERE remote_id = ? AND id <> ? "
                                       "LIMIT 1"),
                        {serverId, serverId});
                    if (linked) {
                        if (linked->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                            return 0;
                        const ColumnMap set = withoutColumns(columns, {"id", "remote_id"});
                        table.checkIntegrity(set, false, QStringLiteral("downloaded expense ") + serverId);
                        db.updateMap(QStringLiteral("local_expenses"), columnMapToVariantMap(set),
                                     QStringLiteral("id = ?"), {linked->value(QStringLiteral("id"))});
                        return 1;
                    }
                    const auto own =
                        db.selectOne(QStringLiteral("SELECT sync_status FROM local_expenses WHERE id = ?"), {serverId});
                    if (own && own->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                        return 0;
                    table.checkIntegrity(columns, true, QStringLiteral("downloaded expense ") + serverId);
                    db.insertMap(QStringLiteral("local_expenses"), columnMapToVariantMap(columns),
                                 AppDatabase::InsertMode::InsertOrReplace);
                    return 1;
                });
            } catch (const DatabaseError &e) {
                qWarning().noquote() << "[AppDatabase] expenses item" << serverId.left(80) << "skipped:" << e.message();
            }
        }
        return count;
    });
}

int PulledRefunds::record(AppDatabase &db, const QList<Refund> &refunds)
{
    if (refunds.isEmpty())
        return 0;
    const qint64 now = db.clockNow().toMSecsSinceEpoch();
    return db.transaction([&] {
        int written = 0;
        for (const Refund &refund : refunds) {
            if (refund.id.isEmpty() || refund.saleId.isEmpty())
                continue;
            written += RawSql(db).execute(
                QStringLiteral(
                    "INSERT INTO sale_refunds_table (id, sale_id, store_id, refunded_by_employee_id, amount, "
                    "reason, is_full_refund, restock, remote_id, sync_status, refunded_at) "
                    "SELECT ?, ?, ?, NULL, ?, ?, 1, 0, ?, 'synced', ? WHERE NOT EXISTS (SELECT 1 FROM "
                    "sale_refunds_table WHERE sale_id = ? AND is_full_refund = 1) "
                    "ON CONFLICT(id) DO NOTHING"),
                {refund.id, refund.saleId, refund.storeId, std::max<qint64>(0, refund.amount), orNull(refund.reason),
                 refund.id, refund.refundedAt.isValid() ? refund.refundedAt.toMSecsSinceEpoch() : now, refund.saleId},
                {QStringLiteral("sale_refunds_table")});
        }
        return written;
    });
}

// ---- repairs -------------------------------------------------------------------------------------

void MergeOps::deleteSyncedCredits(const QString &storeId)
{
    AppDatabase &db = database();
    db.transaction([&] {
        db.execute(QStringLiteral("DELETE FROM credit_payments_table WHERE store_id = ? AND sync_status = 'synced'"),
                   {storeId}, {QStringLiteral("credit_payments_table")});
        db.execute(QStringLiteral("DELETE FROM credit_transactions_table WHERE store_id = ? AND sync_status = 'synced' "
                                  "AND id NOT IN (SELECT credit_transaction_id FROM credit_payments_table "
                                  "WHERE store_id = ?)"),
                   {storeId, storeId}, {QStringLiteral("credit_transactions_table")});
    });
}

bool MergeOps::mergeCreditPayment(CreditPaymentsTableCompanion payment)
{
    AppDatabase &db = database();
    const QString serverId = payment.id.present() ? payment.id.value() : QString();
    try {
        return db.transaction([&] {
            // A repayment made here and linked to the server's copy is that copy.
            const auto linked = db.selectOne(QStringLiteral("SELECT id, sync_status FROM credit_payments_table "
                                                            "WHERE remote_id = ? AND id <> ? LIMIT 1"),
                                             {serverId, serverId});
            const auto held = linked ? linked
                                     : db.selectOne(QStringLiteral("SELECT id, sync_status FROM "
                                                                   "credit_payments_table WHERE id = ?"),
                                                    {serverId});
            if (held && held->value(QStringLiteral("sync_status")).toString() != QLatin1String("synced"))
                return false;
            if (held)
                payment.id = held->value(QStringLiteral("id")).toString();
            payment.syncStatus = QStringLiteral("synced");
            TypedTable<CreditPaymentsTableTable>(db).insertOnConflictUpdate(payment);
            return true;
        });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[AppDatabase] credit payments item" << serverId.left(80) << "skipped:" << e.message();
        return false;
    }
}

void MergeOps::indexProductsByRemoteId()
{
    AppDatabase &db = database();
    // Only the rows linked to a server row under another id are in these indexes: a row pulled
    // from the server keeps the server's id as its own and its remote id, and is found by its id
    // (its primary key). So the indexes stay as small as the device's own products and a large
    // pull writes none of its rows into them. A look-up names the index's condition to use it.
    // The indexes that held every row, made before, go.
    db.execute(QStringLiteral("DROP INDEX IF EXISTS idx_local_products_remote_id"));
    db.execute(QStringLiteral("DROP INDEX IF EXISTS idx_local_products_remote_key"));
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_linked_remote_id ON local_products "
                              "(remote_id) WHERE remote_id <> id"));
    // The pull links a page's rows by trimmed remote id (PulledProducts::links).
    db.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_local_products_linked_remote_key ON local_products "
                              "(trim(remote_id)) WHERE trim(remote_id) <> id"));
}

int MergeOps::relinkCreditsToLocalCustomers(const QString &storeId)
{
    AppDatabase &db = database();
    const QList<QVariantMap> customers = db.select(
        QStringLiteral("SELECT id, remote_id FROM customers_table WHERE store_id = ? ORDER BY rowid"), {storeId});
    QHash<QString, QString> localByRemote;
    for (const QVariantMap &c : customers) {
        const QString remote = c.value(QStringLiteral("remote_id")).toString().trimmed();
        const QString id = c.value(QStringLiteral("id")).toString();
        if (!remote.isEmpty() && remote != id)
            localByRemote.insert(remote, id);
    }
    if (localByRemote.isEmpty())
        return 0;
    return db.transaction([&] {
        int changed = 0;
        for (auto it = localByRemote.cbegin(); it != localByRemote.cend(); ++it)
            changed += db.execute(QStringLiteral("UPDATE credit_transactions_table SET customer_id = ? "
                                                 "WHERE store_id = ? AND customer_id = ?"),
                                  {it.value(), storeId, it.key()}, {QStringLiteral("credit_transactions_table")});
        return changed;
    });
}

int MergeOps::requeueStrandedInvoices(const QString &storeId)
{
    AppDatabase &db = database();
    const QList<QVariantMap> stranded = db.select(
        QStringLiteral("SELECT id, status FROM invoices WHERE store_id = ? AND sync_status LIKE 'pending_%' AND id NOT "
                       "IN (SELECT local_id FROM sync_queue WHERE entity_type = 'invoice') ORDER BY rowid"),
        {storeId});
    int written = 0;
    for (const QVariantMap &row : stranded) {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            continue;
        const QString status = row.value(QStringLiteral("status")).toString();
        const QString operation = status == QLatin1String("paid")        ? QStringLiteral("settle")
                                  : status == QLatin1String("cancelled") ? QStringLiteral("cancel")
                                                                         : QStringLiteral("create");
        try {
            enqueueChange(db, {QStringLiteral("invoice"), operation, id,
                               queuePayload({{QStringLiteral("storeId"), storeId}}), QueueRowKey::change});
            ++written;
        } catch (const InvalidDataError &e) {
            qWarning().noquote() << "[AppDatabase] invoice" << id.left(80) << "not queued again:" << e.message();
        }
    }
    return written;
}

void MergeOps::repairSaleItemCostPrices(const QString &storeId)
{
    AppDatabase &db = database();
    if (!db.selectOne(QStringLiteral("SELECT 1 AS found FROM local_products WHERE store_id = ? LIMIT 1"), {storeId}))
        return;
    db.transaction([&] {
        db.execute(QStringLiteral("UPDATE local_sale_items SET cost_price = (SELECT p.cost_price FROM local_products p "
                                  "WHERE p.id = local_sale_items.product_id) WHERE cost_price = 0 AND product_id IN "
                                  "(SELECT id FROM local_products WHERE store_id = ? AND cost_price >= 1)"),
                   {storeId}, {QStringLiteral("local_sale_items")});
    });
}

// ---- product import ---------------------------------------------------------------------------------

int MergeOps::markUnlistedProductsDeleted(const QString &storeId, const QSet<QString> &listed)
{
    AppDatabase &db = database();
    int marked = 0;
    db.transaction([&] {
        // The product table keeps its times in whole seconds.
        const qint64 now = m_db.nowSeconds();
        const QList<QVariantMap> rows = db.select(QStringLiteral("SELECT id FROM local_products WHERE store_id = ? AND "
                                                                 "sync_status = 'synced' AND deleted_at IS NULL"),
                                                  {storeId});
        for (const QVariantMap &row : rows) {
            const QString id = row.value(QStringLiteral("id")).toString();
            if (listed.contains(id))
                continue;
            db.execute(QStringLiteral("UPDATE local_products SET deleted_at = ?, updated_at = ? WHERE id = ? AND "
                                      "sync_status = 'synced'"),
                       {now, now, id}, {QStringLiteral("local_products")});
            ++marked;
        }
    });
    return marked;
}

// ---- the store pull's sales, jobs and product links ---------------------------------------------

namespace {

// The texts of `values` a few hundred at a time, each part as one bound JSON array (read back
// with json_each), so that a statement never holds more than it may bind.
template <class Fn> void inParts(const QList<QString> &values, Fn &&part)
{
    constexpr qsizetype kPart = 500;
    for (qsizetype from = 0; from < values.size(); from += kPart) {
        QJsonArray list;
        for (qsizetype i = from; i < std::min(values.size(), from + kPart); ++i)
            list.append(values[i]);
        part(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    }
}

// The same ids once each, in their first order.
QList<QString> distinct(const QList<QString> &values)
{
    QList<QString> out;
    QSet<QString> seen;
    for (const QString &v : values)
        if (!v.isEmpty() && !seen.contains(v)) {
            seen.insert(v);
            out.append(v);
        }
    return out;
}

// The products among the ids of the bound list ?1: those of that id, and those linked to one of
// them by their trimmed remote id under another id of their own (a row whose trimmed remote id is
// its id is found by the first), each by its index (MergeOps::indexProductsByRemoteId).
const QString kById = QStringLiteral("id IN (SELECT value FROM json_each(?1))");
const QString kByLinkedKey =
    QStringLiteral("trim(remote_id) IN (SELECT value FROM json_each(?1)) AND trim(remote_id) <> id");

const QString kSaleWaiting =
    QStringLiteral("(sync_status = 'pending_create' OR id IN (SELECT local_id FROM sync_queue WHERE entity_type = "
                   "'sale'))");

} // namespace

QList<MergeOps::ProductLink> PulledProducts::links(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    // The rows found by id or by trimmed remote id (each by its index), in stored order.
    QMap<qint64, MergeOps::ProductLink> byRowid;
    const auto read = [&](const QString &where, const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT rowid, id, remote_id, sync_status, updated_at FROM local_products "
                                           "WHERE ") +
                                where + QStringLiteral(" AND +store_id = ?2"),
                            {bound, storeId}, [&](const RowReader &row) {
                                byRowid.insert(row.integer(0),
                                               MergeOps::ProductLink{row.text(1), row.optText(2), row.text(3),
                                                                     TypedValue::readDateTime(row.integer(4))});
                            });
    };
    inParts(distinct(keys), [&](const QString &bound) {
        read(kById, bound);
        read(kByLinkedKey, bound);
    });
    return byRowid.values();
}

QHash<QString, QString> PulledProducts::localIds(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    struct Found {
        QString id;
        QString key;
        qint64 updatedAt;
        qint64 rowid;
    };
    QHash<QString, Found> byId;
    const auto read = [&](const QString &where, const QString &bound) {
        RawSql(db).readRows(
            QStringLiteral("SELECT rowid, id, remote_id, updated_at FROM local_products WHERE ") + where +
                QStringLiteral(" AND +store_id = ?2 AND is_active = 1 AND sync_status <> 'pending_create'"),
            {bound, storeId}, [&](const RowReader &row) {
                const QString id = row.text(1);
                const QString remote = row.optText(2).value_or(QString()).trimmed();
                byId.insert(id, Found{id, remote.isEmpty() ? id : remote, row.integer(3), row.integer(0)});
            });
    };
    inParts(distinct(keys), [&](const QString &bound) {
        read(kById, bound);
        read(kByLinkedKey, bound);
    });
    QList<Found> found = byId.values();
    // The one updated first, then stored first, is the last written and stays.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.rowid > b.rowid;
    });
    QHash<QString, QString> out;
    for (const Found &f : std::as_const(found))
        out.insert(f.key, f.id);
    return out;
}

void PulledProducts::learnServerId(AppDatabase &db, const QString &localId, const QString &serverId)
{
    LocalProductsCompanion set;
    set.remoteId = std::optional<QString>(serverId);
    localProducts(db).update(set, QStringLiteral("\"id\" = ?"), {localId});
}

bool PulledProducts::dropCopy(AppDatabase &db, const QString &id)
{
    return db.transaction([&] {
        if (localProducts(db).deleteWhere(QStringLiteral("\"id\" = ? AND \"sync_status\" = 'synced'"), {id}) == 0)
            return false;
        syncQueue(db).deleteWhere(QStringLiteral("entity_type = 'product' AND local_id = ?"), {id});
        return true;
    });
}

QList<PulledSales::Link> PulledSales::links(AppDatabase &db, const QString &storeId, const QList<QString> &keys)
{
    struct Found {
        Link link;
        qint64 rowid;
    };
    QHash<QString, Found> byId;
    const auto read = [&](const QString &where, const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT rowid, id, remote_id, sync_status, recorded_at FROM local_sales "
                                           "WHERE ") +
                                where + QStringLiteral(" IN (SELECT value FROM json_each(?1)) AND +store_id = ?2"),
                            {bound, storeId}, [&](const RowReader &row) {
                                // The key is its own copy: the row is moved into the value.
                                const QString id = row.text(1);
                                Link link{id, row.optText(2), row.text(3), TypedValue::readDateTime(row.integer(4))};
                                byId.insert(id, Found{std::move(link), row.integer(0)});
                            });
    };
    inParts(distinct(keys), [&](const QString &bound) {
        read(QStringLiteral("id"), bound);
        read(QStringLiteral("trim(remote_id)"), bound);
    });
    // In the order of the store's sales: the newest recorded first, then the later stored.
    QList<Found> found = byId.values();
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.link.recordedAt != b.link.recordedAt)
            return a.link.recordedAt > b.link.recordedAt;
        return a.rowid > b.rowid;
    });
    QList<Link> out;
    out.reserve(found.size());
    for (Found &f : found)
        out.append(std::move(f.link));
    return out;
}

QHash<QString, qint64> PulledSales::productCosts(AppDatabase &db, const QString &storeId,
                                                 const QList<QString> &productIds)
{
    QHash<QString, qint64> out;
    inParts(distinct(productIds), [&](const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT id, cost_price FROM local_products WHERE id IN (SELECT value FROM "
                                           "json_each(?1)) AND +store_id = ?2 AND is_active = 1"),
                            {bound, storeId}, [&](const RowReader &row) { out.insert(row.text(0), row.integer(1)); });
    });
    return out;
}

bool PulledSales::hasLines(AppDatabase &db, const QString &saleId)
{
    return db.sales().hasSaleLines(saleId);
}

QSet<QString> PulledSales::heldIds(AppDatabase &db, const QList<QString> &ids)
{
    QSet<QString> out;
    inParts(distinct(ids), [&](const QString &bound) {
        RawSql(db).readRows(QStringLiteral("SELECT id FROM local_sales WHERE id IN (SELECT value FROM json_each(?1))"),
                            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    });
    return out;
}

QSet<QString> PulledSales::waitingForUpload(AppDatabase &db, const QList<QString> &ids)
{
    QSet<QString> out;
    inParts(distinct(ids), [&](const QString &bound) {
        RawSql(db).readRows(
            QStringLiteral("SELECT id FROM local_sales WHERE id IN (SELECT value FROM json_each(?1)) AND ") +
                kSaleWaiting,
            {bound}, [&](const RowReader &row) { out.insert(row.text(0)); });
    });
    return out;
}

int PulledSales::write(AppDatabase &db, const QList<Write> &sales)
{
    if (sales.isEmpty())
        return 0;
    return db.transaction([&] {
        QList<QString> ids;
        ids.reserve(sales.size());
        for (const Write &w : sales)
            ids.append(w.localId);
        const QSet<QString> waiting = waitingForUpload(db, ids);
        QList<LocalSalesCompanion> inserts;
        QList<LocalSaleItemsCompanion> lines;
        QList<PulledRefunds::Refund> refunds;
        int written = 0;
        for (const Write &w : sales) {
            if (waiting.contains(w.localId)) {
                qInfo().noquote() << "[AppDatabase] pulled sale" << w.localId.left(80)
                                  << "kept: the local sale waits for upload";
                continue;
            }
            LocalSalesCompanion set = w.row;
            set.syncStatus = QStringLiteral("synced");
            if (w.isNew) {
                set.id = w.localId;
                inserts.append(set);
            } else {
                localSales(db).update(set, QStringLiteral("\"id\" = ?"), {w.localId});
            }
            lines.append(w.lines);
            if (w.refund)
                refunds.append(*w.refund);
            ++written;
        }
        localSales(db).insertAll(inserts, TypedSql::WriteKind::InsertOrReplace);
        localSaleItems(db).insertAll(lines, TypedSql::WriteKind::InsertOrReplace);
        PulledRefunds::record(db, refunds);
        return written;
    });
}

int PulledSales::dropCopies(AppDatabase &db, const QList<QString> &ids)
{
    if (ids.isEmpty())
        return 0;
    return db.transaction([&] {
        const QSet<QString> waiting = waitingForUpload(db, ids);
        int dropped = 0;
        for (const QString &id : ids) {
            if (waiting.contains(id))
                continue;
            localSaleItems(db).deleteWhere(QStringLiteral("\"sale_id\" = ?"), {id});
            dropped += localSales(db).deleteWhere(QStringLiteral("\"id\" = ?"), {id});
        }
        return dropped;
    });
}

bool PulledJobs::write(AppDatabase &db, const Write &pulled)
{
    const QString jobId = pulled.job.id.present() ? pulled.job.id.value() : QString();
    try {
        return db.transaction([&] {
            if (jobId.isEmpty())
                OpsCheck::refuse(QStringLiteral("a pulled job needs its id"));
            // The device's copy of a job it holds stays: its own changes may wait for upload.
            if (localServiceJobs(db).getById(jobId))
                return false;
            LocalServiceJobsCompanion job = pulled.job;
            job.syncStatus = QStringLiteral("synced");
            localServiceJobs(db).insertOnConflictUpdate(job);
            if (!pulled.lines.isEmpty()) {
                db.jobService().replaceJobItems(jobId, pulled.lines);
                JobLineUnits::write(db, jobId, pulled.lineUnits);
            }
            for (const auto &payment : pulled.payments)
                localServiceJobPayments(db).insertOrIgnore(payment);
            return true;
        });
    } catch (const DatabaseError &e) {
        qWarning().noquote() << "[InitialSync] service job" << jobId.left(80) << "skipped:" << e.message();
        return false;
    }
}
