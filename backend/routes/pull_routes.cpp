// The pull routes of the sync engine: each collection of a store as the upload routes keep
// it (table "sync_records"), so what one device uploads another reads. A collection answers
// {"data": {"<list>": [...], "page", "limit", "total", "delta"}}: "page" from 1, "limit" 1
// to 500 (paged collections default to 500, the others answer every row unless a limit is
// given), and an optional "updatedSince" cursor; "ids" (ids separated by commas) asks again for
// those rows alone, whatever their change time. Store members only; the credit book, change
// notes, invoices and expenses only to those whose rights open them (customers come without
// their debts to the others). Passports are the
// network's: a store reads its own passport of an IMEI, with what other stores recorded of the
// device added to its history, and of an IMEI it has none of, the passport another store wrote
// last, without the owner's details. A sale says whether it was refunded.
#include "account_store.h"
#include "routes/record_requests.h"
#include "routes/routes.h"
#include "routes/sale_figures.h"

#include <QDateTime>
#include <QJsonArray>
#include <algorithm>

using namespace BackendSync;

namespace {

constexpr qint64 kCursorLifetimeMs = 30LL * 24 * 3600 * 1000;
// The most rows one request may ask for again by id.
constexpr int kMaxAskedIds = 500;

int boundedInt(const QString &text, int fallback, int low, int high)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok)
        return fallback;
    return std::clamp(v, low, high);
}

// A record as a pull sends it: the stored body with the server's fields and times.
using RecordView = std::function<QJsonObject(const Record &, qint64 createdAt, qint64 updatedAt)>;

// One reply of a pulled collection of a store. "updatedSince" (epoch milliseconds as text,
// issued as "cursor" by an earlier reply) limits the rows to those changed since; a cursor
// that is not one this server issued, or is older than 30 days, is answered with
// "cursorExpired" and every row. Paged requests ("page") answer in stored order; a request
// without "page" that "limit" cuts short answers in order of change and hands out the
// change time of its last row as the next cursor, so the rest follows on the next pull.
QJsonObject pullCollection(SyncStore &store, const BackendRequest &request, const QString &kind, const QString &storeId,
                           const QString &listName, bool paged, const RecordView &view)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QStringList ids = request.queryValue(QStringLiteral("ids")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!ids.isEmpty()) {
        // Rows a device asks for again (it could not read them when they came): those rows as
        // they are now, with no cursor to keep.
        if (ids.size() > kMaxAskedIds)
            invalidField(QStringLiteral("ids"), QStringLiteral("names more than %1 rows").arg(kMaxAskedIds));
        QJsonArray list;
        for (const SyncStore::PulledRecord &r :
             store.pulledByIds(kind, storeId, ids, kind == QLatin1String("product"), kind == QLatin1String("passport")))
            list.append(view(r.record, r.createdAt, r.updatedAt));
        return QJsonObject{{listName, list},
                           {QStringLiteral("page"), 1},
                           {QStringLiteral("limit"), kMaxAskedIds},
                           {QStringLiteral("total"), list.size()},
                           {QStringLiteral("delta"),
                            QJsonObject{{QStringLiteral("applied"), true}, {QStringLiteral("cursorExpired"), false}}}};
    }
    std::optional<qint64> since;
    bool expired = false;
    const QString cursor = request.queryValue(QStringLiteral("updatedSince")).trimmed();
    if (!cursor.isEmpty()) {
        bool ok = false;
        const qint64 value = cursor.toLongLong(&ok);
        if (ok && value <= now && value >= now - kCursorLifetimeMs)
            since = value;
        else
            expired = true;
    }
    const bool hasPage = !request.queryValue(QStringLiteral("page")).isEmpty();
    const bool hasLimit = !request.queryValue(QStringLiteral("limit")).isEmpty();
    const int page = boundedInt(request.queryValue(QStringLiteral("page")), 1, 1, 1'000'000);
    const int limit =
        (paged || hasLimit) ? boundedInt(request.queryValue(QStringLiteral("limit")), 500, 1, 500) : 1'000'000;
    const bool byChange = !hasPage;
    // Passports follow a device from shop to shop: every store reads the latest of each IMEI.
    const SyncStore::PullPage rows =
        store.pullPage(kind, storeId, since, kind == QLatin1String("product"), limit,
                       static_cast<qint64>(page - 1) * limit, byChange, kind == QLatin1String("passport"));
    QJsonArray list;
    for (const SyncStore::PulledRecord &r : rows.rows)
        list.append(view(r.record, r.createdAt, r.updatedAt));

    QString nextCursor = QString::number(now);
    if (byChange && rows.total > rows.rows.size() && !rows.rows.isEmpty())
        nextCursor = QString::number(rows.rows.last().updatedAt);
    const QJsonObject delta{{QStringLiteral("applied"), since.has_value()},
                            {QStringLiteral("cursorExpired"), expired},
                            {QStringLiteral("cursor"), nextCursor}};
    return QJsonObject{{listName, list},
                       {QStringLiteral("page"), page},
                       {QStringLiteral("limit"), limit},
                       {QStringLiteral("total"), rows.total},
                       {QStringLiteral("delta"), delta}};
}

// ---- how each kind of record is sent ----

QJsonObject timedView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = view(r);
    if (!o.contains(QStringLiteral("createdAt")))
        o.insert(QStringLiteral("createdAt"), isoUtcMs(createdAt));
    if (!o.contains(QStringLiteral("updatedAt")))
        o.insert(QStringLiteral("updatedAt"), isoUtcMs(updatedAt));
    return o;
}

// A product with its stock, its active flag and, once deleted, the time of the deletion.
QJsonObject productView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = timedView(r, createdAt, updatedAt);
    const QJsonValue active = r.body.value(QStringLiteral("isActive"));
    o.insert(QStringLiteral("isActive"), !r.deleted && (!active.isBool() || active.toBool()));
    if (r.deleted)
        o.insert(QStringLiteral("deletedAt"), isoUtcMs(updatedAt));
    return o;
}

// A sale with its totals and lines as the pull reads them, and whether it was refunded: a
// refund gives back the whole sale ("refunded", "refundedAmount", "refundedAt", "refundId",
// "refundReason").
RecordView saleView(SyncStore &store)
{
    return [&store](const Record &r, qint64 createdAt, qint64 updatedAt) {
        QJsonObject o = timedView(r, createdAt, updatedAt);
        const QJsonArray lines = saleLines(r.body);
        const SaleTotals totals = saleTotals(r.body);
        o.insert(QStringLiteral("items"), lines);
        if (!o.contains(QStringLiteral("subtotal")))
            o.insert(QStringLiteral("subtotal"), totals.subtotal);
        if (!o.contains(QStringLiteral("grandTotal")))
            o.insert(QStringLiteral("grandTotal"), totals.grandTotal);
        const QList<SyncStore::PulledRecord> refunds = store.childrenOf(QStringLiteral("refund"), r.id);
        o.insert(QStringLiteral("refunded"), !refunds.isEmpty());
        if (!refunds.isEmpty()) {
            const SyncStore::PulledRecord &refund = refunds.first();
            o.insert(QStringLiteral("refundedAmount"), totals.grandTotal);
            const auto at = sentTime(refund.record.body.value(QStringLiteral("refundedAt")));
            o.insert(QStringLiteral("refundedAt"), at ? isoUtcMs(at->toMSecsSinceEpoch()) : isoUtcMs(refund.createdAt));
            o.insert(QStringLiteral("refundId"), refund.record.id);
            const QJsonValue reason = refund.record.body.value(QStringLiteral("reason"));
            if (reason.isString())
                o.insert(QStringLiteral("refundReason"), reason);
        }
        return o;
    };
}

// A passport as the reading store sees it. Its own passport of an IMEI is its own record,
// which other stores cannot change: what they recorded of the device is added to its history
// (the events each wrote of itself, and a "blocked" or "stolen" status as an event of that
// store). Another store's passport comes without the owner's name, phone and customer id, and
// without its receipt note; an event another store wrote comes without its note and amount:
// free text stays with the shop that wrote it.
QJsonObject eventSeenBy(QJsonObject event, const QString &readerStoreId)
{
    if (event.value(QStringLiteral("storeId")).toString() != readerStoreId) {
        event.remove(QStringLiteral("note"));
        event.remove(QStringLiteral("amount"));
    }
    return event;
}

RecordView passportView(SyncStore &store, const QString &readerStoreId)
{
    return [&store, readerStoreId](const Record &rec, qint64 createdAt, qint64 updatedAt) {
        QJsonObject o = timedView(rec, createdAt, updatedAt);
        if (rec.storeId != readerStoreId) {
            for (const char *key : {"ownerName", "ownerPhone", "ownerCustomerId", "externalReceiptNote"})
                o.remove(QLatin1String(key));
            QJsonArray seen;
            for (const QJsonValue &v : o.value(QStringLiteral("history")).toArray())
                seen.append(v.isObject() ? QJsonValue(eventSeenBy(v.toObject(), readerStoreId)) : v);
            if (o.contains(QStringLiteral("history")))
                o.insert(QStringLiteral("history"), seen);
            return o;
        }
        QJsonArray history = o.value(QStringLiteral("history")).toArray();
        auto known = [&history](const QJsonObject &event) {
            for (const QJsonValue &v : std::as_const(history)) {
                const QJsonObject e = v.toObject();
                if (e.value(QStringLiteral("type")) == event.value(QStringLiteral("type")) &&
                    e.value(QStringLiteral("at")).toDouble() == event.value(QStringLiteral("at")).toDouble() &&
                    e.value(QStringLiteral("storeId")) == event.value(QStringLiteral("storeId")))
                    return true;
            }
            return false;
        };
        bool added = false;
        for (const SyncStore::PulledRecord &other : store.othersOf(rec.kind, readerStoreId, rec.localId)) {
            const QString writer = other.record.storeId;
            QList<QJsonObject> events;
            for (const QJsonValue &v : other.record.body.value(QStringLiteral("history")).toArray())
                if (v.toObject().value(QStringLiteral("storeId")).toString() == writer)
                    events.append(eventSeenBy(v.toObject(), readerStoreId));
            const QString status = other.record.body.value(QStringLiteral("status")).toString();
            if (status == QLatin1String("blocked") || status == QLatin1String("stolen")) {
                const bool told = std::any_of(events.begin(), events.end(), [&status](const QJsonObject &e) {
                    return e.value(QStringLiteral("type")).toString() == status;
                });
                if (!told)
                    events.append(QJsonObject{{QStringLiteral("type"), status},
                                              {QStringLiteral("at"), other.updatedAt},
                                              {QStringLiteral("storeId"), writer}});
            }
            for (const QJsonObject &event : std::as_const(events)) {
                if (known(event))
                    continue;
                history.append(event);
                added = true;
            }
        }
        if (added) {
            QList<QJsonValue> sorted(history.begin(), history.end());
            std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonValue &a, const QJsonValue &b) {
                return a.toObject().value(QStringLiteral("at")).toDouble() <
                       b.toObject().value(QStringLiteral("at")).toDouble();
            });
            QJsonArray merged;
            for (const QJsonValue &v : std::as_const(sorted))
                merged.append(v);
            o.insert(QStringLiteral("history"), merged);
        }
        return o;
    };
}

// A customer carries what they owe (the balances of their credits) to those who may see the
// credit book; to other members, a name and a phone.
RecordView customerView(SyncStore &store, bool withDebts)
{
    return [&store, withDebts](const Record &rec, qint64 createdAt, qint64 updatedAt) {
        QJsonObject o = timedView(rec, createdAt, updatedAt);
        if (!withDebts) {
            o.remove(QStringLiteral("totalDebt"));
            return o;
        }
        qint64 owed = 0;
        for (const SyncStore::PulledRecord &credit : store.childrenOf(QStringLiteral("credit"), rec.id))
            owed += creditBalance(store, credit.record).left;
        o.insert(QStringLiteral("totalDebt"), owed);
        return o;
    };
}

// A credit carries its repayments and where it stands after them.
RecordView creditView(SyncStore &store)
{
    return [&store](const Record &rec, qint64 createdAt, qint64 updatedAt) {
        QJsonObject o = timedView(rec, createdAt, updatedAt);
        if (!o.contains(QStringLiteral("creditDate")))
            o.insert(QStringLiteral("creditDate"), isoUtcMs(createdAt));
        const CreditBalance balance = creditBalance(store, rec);
        o.insert(QStringLiteral("originalAmount"), balance.lent);
        o.insert(QStringLiteral("amountPaid"), balance.paid);
        o.insert(QStringLiteral("remainingBalance"), balance.left);
        o.insert(QStringLiteral("status"), balance.status);
        QJsonArray payments;
        for (const SyncStore::PulledRecord &p : store.childrenOf(QStringLiteral("credit_payment"), rec.id)) {
            QJsonObject payment = timedView(p.record, p.createdAt, p.updatedAt);
            if (!payment.contains(QStringLiteral("paidAt")))
                payment.insert(QStringLiteral("paidAt"), isoUtcMs(p.createdAt));
            payments.append(payment);
        }
        o.insert(QStringLiteral("payments"), payments);
        return o;
    };
}

// The category values of one product, named by the product's id ("productId").
QJsonObject attributesView(const Record &r, qint64 createdAt, qint64 updatedAt)
{
    QJsonObject o = timedView(r, createdAt, updatedAt);
    o.insert(QStringLiteral("productId"), r.parentId.isEmpty() ? r.localId : r.parentId);
    return o;
}

// ---- the collections ----

enum class ViewKind { Timed, Product, Sale, Customer, Credit, Passport, Attributes };

struct Collection {
    const char *path;
    const char *kind;
    const char *list;
    bool paged;
    ViewKind view;
    // Sales and expenses name their store in the query ("storeId"), which the caller must
    // belong to; the others are under "/stores/:storeId/".
    bool storeInQuery;
    // Who may read it: "" any member, "owner" its owner (or an admin), else the permission
    // flags (separated by "|") of which a salesperson needs one.
    const char *right;
};

constexpr Collection kCollections[] = {
    {"/stores/:storeId/products", "product", "products", true, ViewKind::Product, false, ""},
    {"/stores/:storeId/services", "service", "services", false, ViewKind::Timed, false, ""},
    {"/stores/:storeId/jobs", "job", "jobs", false, ViewKind::Timed, false, ""},
    {"/stores/:storeId/customers", "customer", "customers", false, ViewKind::Customer, false, ""},
    {"/stores/:storeId/change-ious", "change_iou", "changeIous", false, ViewKind::Timed, false,
     "can_issue_iou|can_settle_iou"},
    {"/stores/:storeId/units", "unit", "units", true, ViewKind::Timed, false, ""},
    {"/stores/:storeId/passports", "passport", "passports", true, ViewKind::Passport, false, ""},
    {"/stores/:storeId/swaps", "swap", "swaps", false, ViewKind::Timed, false, ""},
    {"/stores/:storeId/invoices", "invoice", "invoices", false, ViewKind::Timed, false, "can_invoice"},
    {"/stores/:storeId/credits", "credit", "credits", false, ViewKind::Credit, false, "can_view_credit"},
    {"/stores/:storeId/product-attributes", "product_attributes", "productAttributes", true, ViewKind::Attributes,
     false, ""},
    {"/sales", "sale", "sales", true, ViewKind::Sale, true, ""},
    {"/expenses", "expense", "expenses", false, ViewKind::Timed, true, "owner"},
};

MemberRight rightOf(const Collection &collection)
{
    const QString right = QLatin1String(collection.right);
    if (right.isEmpty())
        return MemberRight::anyMember();
    if (right == QLatin1String("owner"))
        return MemberRight::ownerOnly();
    return MemberRight::anyOf(right.split(QLatin1Char('|')));
}

RecordView viewOf(ViewKind kind, SyncStore &store, const QString &readerStoreId, bool withDebts)
{
    switch (kind) {
    case ViewKind::Passport:
        return passportView(store, readerStoreId);
    case ViewKind::Product:
        return productView;
    case ViewKind::Sale:
        return saleView(store);
    case ViewKind::Customer:
        return customerView(store, withDebts);
    case ViewKind::Credit:
        return creditView(store);
    case ViewKind::Attributes:
        return attributesView;
    case ViewKind::Timed:
        break;
    }
    return timedView;
}

BackendReply pull(const Collection &collection, RecordContext &c, BackendRequest &r)
{
    QString storeId = r.storeId;
    if (collection.storeInQuery) {
        storeId = r.queryValue(QStringLiteral("storeId")).trimmed();
        if (storeId.isEmpty())
            invalid(QStringLiteral("storeId is required"));
        requireRight(c.server, storeId, r.userId, rightOf(collection));
    }
    const bool withDebts = BackendAccounts::holdsRight(c.server, storeId, r.userId,
                                                       MemberRight::anyOf({QStringLiteral("can_view_credit")}));
    return BackendReply::data(pullCollection(c.store, r, QLatin1String(collection.kind), storeId,
                                             QLatin1String(collection.list), collection.paged,
                                             viewOf(collection.view, c.store, storeId, withDebts)));
}

// ---- reads without a cursor ----

// The category fields of one product (the store's whole list, paged, is
// "/stores/:storeId/product-attributes").
BackendReply pullProductAttributes(RecordContext &c, BackendRequest &r)
{
    const auto attributes = c.store.productAttributes(r.storeId, r.pathParams.value(QStringLiteral("productId")));
    return BackendReply::data(
        QJsonObject{{QStringLiteral("productAttributes"), attributes ? QJsonValue(*attributes) : QJsonValue::Null}});
}

// The store's own category templates.
BackendReply pullCategories(RecordContext &c, BackendRequest &r)
{
    const SyncStore::PullPage all =
        c.store.pullPage(QStringLiteral("category_template"), r.storeId, std::nullopt, false, 1'000'000, 0);
    QJsonArray categories;
    for (const SyncStore::PulledRecord &p : all.rows) {
        QJsonObject o = view(p.record);
        // A template keeps the id the device gave it.
        if (!p.record.localId.isEmpty())
            o.insert(QStringLiteral("id"), p.record.localId);
        categories.append(o);
    }
    return BackendReply::data(QJsonObject{{QStringLiteral("categories"), categories}});
}

} // namespace

void registerPullRoutes(BackendServer &server)
{
    RecordRoutes routes(server);
    for (const Collection &collection : kCollections) {
        routes.add(
            "GET", QLatin1String(collection.path), collection.storeInQuery ? RouteAccess::Bearer : RouteAccess::Store,
            [&collection](RecordContext &c, BackendRequest &r) { return pull(collection, c, r); },
            collection.storeInQuery ? MemberRight::anyMember() : rightOf(collection));
    }
    routes.add("GET", QStringLiteral("/stores/:storeId/products/:productId/product-attributes"), RouteAccess::Store,
               pullProductAttributes);
    routes.add("GET", QStringLiteral("/stores/:storeId/categories"), RouteAccess::Store, pullCategories);
}
