// The spreadsheet import of products and its undo, for the store's owner, its admins and
// salespeople allowed to manage the inventory.
//
// POST "/stores/:storeId/product-import" {"rows": [...], "mode": "skip" | "update"} takes
// each row ({"_row", "customName", "costPrice", "sellingPrice", and optionally "quantity",
// "lowStockThreshold", "category", "unit", "minPrice", "imei"}) in order. A row is skipped
// with the reason "MISSING_NAME", "TEXT_TOO_LONG" (a name, category or unit longer than a
// product's), "INVALID_COST", "INVALID_SELLING_PRICE" or "INVALID_QUANTITY" when its fields are
// unusable; a row naming a live product of the store
// (by its name, case aside) is skipped as "DUPLICATE" in "skip" mode, and in "update" mode
// changes that product's prices, threshold, category, unit and minimum price (never its
// name or stock). Any other row makes a new product, with the row's quantity as its opening stock
// (a row without a quantity makes a product that does not track stock); deleted products are
// never brought back. The answer: {"batchId", "imported", "updated", "skipped": [{"row",
// "name", "reason"}, ...every skipped row]}.
//
// DELETE "/stores/:storeId/product-import/:batchId" deletes the products that import made
// (products it updated stay as they are) and answers {"removed": n}; an unknown or undone
// import is 404.
#include "routes/record_requests.h"
#include "routes/routes.h"

#include <QJsonArray>
#include <QUuid>

using namespace BackendSync;

namespace {

// Rows one request takes; a larger file comes in several requests, each its own import.
constexpr qsizetype kMaxRows = 10'000;
const QString kBatch = QStringLiteral("import_batch");

// A whole number from min up to the largest amount a device holds, or none.
std::optional<qint64> wholeNumber(const QJsonValue &v, qint64 min)
{
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger()) || v.toInteger() < min ||
        v.toInteger() > kMaxAmount)
        return std::nullopt;
    return v.toInteger();
}

QString nameKey(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// Why the row cannot be taken, or empty.
QString skipReason(const QJsonObject &row)
{
    if (row.value(QStringLiteral("customName")).toString().trimmed().isEmpty())
        return QStringLiteral("MISSING_NAME");
    for (const char *key : {"customName", "category", "unit"})
        if (row.value(QLatin1String(key)).toString().trimmed().size() > kNameLength)
            return QStringLiteral("TEXT_TOO_LONG");
    if (!wholeNumber(row.value(QStringLiteral("costPrice")), 0))
        return QStringLiteral("INVALID_COST");
    if (!wholeNumber(row.value(QStringLiteral("sellingPrice")), 0))
        return QStringLiteral("INVALID_SELLING_PRICE");
    const QJsonValue quantity = row.value(QStringLiteral("quantity"));
    if (!quantity.isUndefined() && !quantity.isNull() && !wholeNumber(quantity, 0))
        return QStringLiteral("INVALID_QUANTITY");
    return {};
}

// The product fields a row sets (its stock aside); unusable optional fields are left out.
QJsonObject productFields(const QJsonObject &row)
{
    QJsonObject fields{{QStringLiteral("customName"), row.value(QStringLiteral("customName")).toString().trimmed()},
                       {QStringLiteral("costPrice"), row.value(QStringLiteral("costPrice")).toInteger()},
                       {QStringLiteral("sellingPrice"), row.value(QStringLiteral("sellingPrice")).toInteger()}};
    if (const auto threshold = wholeNumber(row.value(QStringLiteral("lowStockThreshold")), 0))
        fields.insert(QStringLiteral("lowStockThreshold"), *threshold);
    if (const auto minPrice = wholeNumber(row.value(QStringLiteral("minPrice")), 1))
        fields.insert(QStringLiteral("minPrice"), *minPrice);
    for (const char *key : {"category", "unit"}) {
        const QString text = row.value(QLatin1String(key)).toString().trimmed();
        if (!text.isEmpty())
            fields.insert(QLatin1String(key), text);
    }
    return fields;
}

struct ImportRun {
    RecordContext &c;
    QString storeId;
    QString batchId;
    bool update = false;
    QHash<QString, Record> byName; // the store's live products by name
    qint64 imported = 0;
    qint64 updated = 0;
    QJsonArray skipped;

    void take(const QJsonObject &row)
    {
        const QString name = row.value(QStringLiteral("customName")).toString().trimmed();
        QString reason = skipReason(row);
        const auto existing = byName.find(nameKey(name));
        if (reason.isEmpty() && existing != byName.end() && !update)
            reason = QStringLiteral("DUPLICATE");
        if (!reason.isEmpty()) {
            skipped.append(QJsonObject{{QStringLiteral("row"), row.value(QStringLiteral("_row"))},
                                       {QStringLiteral("name"), name},
                                       {QStringLiteral("reason"), reason}});
            return;
        }
        QJsonObject fields = productFields(row);
        if (existing != byName.end()) {
            fields.remove(QStringLiteral("customName")); // the product keeps its own spelling
            mergeInto(*existing, fields);
            c.store.update(*existing);
            ++updated;
            return;
        }
        const QJsonValue quantity = row.value(QStringLiteral("quantity"));
        const bool tracked = !quantity.isUndefined() && !quantity.isNull();
        QJsonObject body = fields;
        body.insert(QStringLiteral("tracksStock"), tracked);
        body.insert(QStringLiteral("isActive"), true);
        if (!body.contains(QStringLiteral("lowStockThreshold")))
            body.insert(QStringLiteral("lowStockThreshold"), 5);
        byName.insert(nameKey(name),
                      insertProduct(c.store, storeId, {}, batchId, body, tracked ? quantity.toInteger() : 0));
        ++imported;
    }
};

BackendReply importProducts(RecordContext &c, BackendRequest &r)
{
    requirePermission(c.server, r.storeId, r.userId, QStringLiteral("can_manage_inventory"));
    const QJsonObject body = bodyOf(r);
    const QString mode = requiredText(body, "mode");
    if (mode != QLatin1String("skip") && mode != QLatin1String("update"))
        invalid(QStringLiteral("mode must be \"skip\" or \"update\""));
    const QJsonArray rows = requiredList(body, "rows", kMaxRows);
    if (rows.isEmpty() || rows.size() > kMaxRows)
        invalid(QStringLiteral("rows must hold 1 to %1 rows").arg(kMaxRows));

    ImportRun run{c, r.storeId, QUuid::createUuid().toString(QUuid::WithoutBraces), mode == QLatin1String("update")};
    for (const SyncStore::PulledRecord &p :
         c.store.pullPage(QStringLiteral("product"), r.storeId, std::nullopt, false, 1'000'000, 0).rows) {
        const QString key = nameKey(productDisplayName(p.record.body));
        if (!key.isEmpty() && !run.byName.contains(key))
            run.byName.insert(key, p.record);
    }
    for (const QJsonValue &row : rows)
        run.take(row.toObject());
    c.store.insert(kBatch, r.storeId, run.batchId, {},
                   QJsonObject{{QStringLiteral("mode"), mode},
                               {QStringLiteral("imported"), run.imported},
                               {QStringLiteral("updated"), run.updated},
                               {QStringLiteral("skipped"), run.skipped.size()}});
    return BackendReply::data(QJsonObject{{QStringLiteral("batchId"), run.batchId},
                                          {QStringLiteral("imported"), run.imported},
                                          {QStringLiteral("updated"), run.updated},
                                          {QStringLiteral("skipped"), run.skipped}});
}

BackendReply undoImport(RecordContext &c, BackendRequest &r)
{
    requirePermission(c.server, r.storeId, r.userId, QStringLiteral("can_manage_inventory"));
    auto batch = live(c.store, kBatch, r.storeId, r.pathParams.value(QStringLiteral("batchId")));
    if (!batch)
        notFound(QStringLiteral("Import not found"));
    qint64 removed = 0;
    for (SyncStore::PulledRecord &p : c.store.childrenOf(QStringLiteral("product"), batch->localId)) {
        if (p.record.storeId != r.storeId)
            continue;
        p.record.deleted = true;
        c.store.update(p.record);
        ++removed;
    }
    batch->deleted = true;
    c.store.update(*batch);
    return BackendReply::data(QJsonObject{{QStringLiteral("removed"), removed}});
}

} // namespace

void registerProductImportRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    const MemberRight inventory = MemberRight::anyOf({QStringLiteral("can_manage_inventory")});
    routes.add("POST", QStringLiteral("/stores/:storeId/product-import"), RouteAccess::Store, importProducts,
               inventory);
    routes.add("DELETE", QStringLiteral("/stores/:storeId/product-import/:batchId"), RouteAccess::Store, undoImport,
               inventory);
}
