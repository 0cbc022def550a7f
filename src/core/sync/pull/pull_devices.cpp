// The pulls of the second part of a run: serialised units, device passports, swaps, product
// attributes, invoices, store members and category templates.
#include "core/network/api_client.h"
#include "core/storage/database/app_database.h"
#include "core/sync/initial_sync_service.h"
#include "core/sync/pull/pull_support.h"
#include "core/sync/pull/pull_values.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace pullvalue;
using namespace pullsupport;

namespace {

// The keys of a member that the cache keeps.
const char *const kMemberKeys[] = {"id", "fullName", "email", "role", "status", "salespersonCode", "commissionRate"};

// Keeps the order of the rows and drops each element that is not an object, so the result may be
// shorter than `rows`: an array of an object, a null and an object gives two maps.
QList<QVariantMap> objectMaps(const QJsonArray &rows)
{
    QList<QVariantMap> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows)
        if (v.isObject())
            out.append(v.toObject().toVariantMap());
    return out;
}

} // namespace

// ---- units and passports (paged) -----------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncUnits(QString storeId)
{
    try {
        int total = 0;
        // The first lambda tells a full page from a short one by the raw row count, before
        // objectMaps drops anything. The second writes each page as it is handed over and adds to
        // `total`; it captures by reference, which holds because `total` and `storeId` live in
        // this coroutine's frame until the await below is over.
        auto fetch = fetchPages(
            storeId, storePath(u"/stores/{}/units", storeId), QStringLiteral("units"), QStringLiteral("units"),
            ApiQuery(), [](int, const QJsonArray &rows) { return rows.size() >= pageSize; },
            [&](const QJsonArray &rows) { total += _db->hydrateUnits(storeId, objectMaps(rows)); });
        const Paged paged = co_await std::move(fetch);
        // What is committed is the body of the first page, and only once the whole fetch has ended
        // without an exception. A throw that reaches this coroutine goes straight to the catch, so
        // the commit for units is not made.
        if (paged.received)
            _delta.commit(QStringLiteral("units"), paged.firstBody, storeId);
        logLine(QStringLiteral("[InitialSync] Pulled %1 unit(s)").arg(total));
    } catch (const std::exception &e) {
        // The failure ends here: the coroutine completes normally, and whoever awaits it sees no
        // exception.
        logFailure(QStringLiteral("units"), e);
    }
}

QCoro::Task<> InitialSyncService::_syncPassports(QString storeId)
{
    try {
        int total = 0;
        // Works as the pull of units does: pages are written through the second lambda while the
        // fetch runs, and the commit waits for its end.
        auto fetch = fetchPages(
            storeId, storePath(u"/stores/{}/passports", storeId), QStringLiteral("passports"),
            QStringLiteral("passports"), ApiQuery(),
            [](int, const QJsonArray &rows) { return rows.size() >= pageSize; },
            [&](const QJsonArray &rows) { total += _db->hydratePassports(storeId, objectMaps(rows)); });
        const Paged paged = co_await std::move(fetch);
        if (paged.received)
            _delta.commit(QStringLiteral("passports"), paged.firstBody, storeId);
        logLine(QStringLiteral("[InitialSync] Pulled %1 passport(s)").arg(total));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("passports"), e);
    }
}

// ---- swaps and invoices --------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncSwaps(QString storeId)
{
    try {
        // A single request with a limit of pageSize rows; unlike units and passports, no further
        // page is asked for here.
        ApiQuery extra;
        extra.append(std::make_pair(QStringLiteral("limit"), QVariant(pageSize)));
        auto request =
            getOnce(storePath(u"/stores/{}/swaps", storeId), _query(storeId, QStringLiteral("swaps"), extra));
        const QJsonValue body = co_await std::move(request);
        const QList<QVariantMap> rows = objectMaps(_extractCollection(body, QStringLiteral("swaps")));
        int written = 0;
        // The rows and the commit share one transaction, and the commit comes second, so a throw
        // from hydrateSwaps skips it. The reply is awaited and turned into maps beforehand: the
        // lambda is a plain function that cannot suspend, so the transaction is never held open
        // across an await.
        _db->transaction([&] {
            written = _db->hydrateSwaps(storeId, rows);
            _delta.commit(QStringLiteral("swaps"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 swap(s)").arg(written));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("swaps"), e);
    }
}

QCoro::Task<> InitialSyncService::_syncInvoices(QString storeId)
{
    try {
        ApiQuery extra;
        extra.append(std::make_pair(QStringLiteral("limit"), QVariant(pageSize)));
        auto request =
            getOnce(storePath(u"/stores/{}/invoices", storeId), _query(storeId, QStringLiteral("invoices"), extra));
        const QJsonValue body = co_await std::move(request);
        const QList<QVariantMap> rows = objectMaps(_extractCollection(body, QStringLiteral("invoices")));
        int written = 0;
        // The same order as for swaps: rows first, then the commit, in one transaction with no
        // await inside. `written` is set within the lambda and read only after the transaction has
        // returned.
        _db->transaction([&] {
            written = _db->hydrateInvoices(storeId, rows);
            _delta.commit(QStringLiteral("invoices"), body, storeId);
        });
        logLine(QStringLiteral("[InitialSync] Pulled %1 invoice(s)").arg(written));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("invoices"), e);
    }
}

// ---- product attributes --------------------------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncProductAttributes(QString storeId)
{
    // Declared outside the try because the loop below needs it. The list is read once, before the
    // first request, so a product stored while the loop is awaiting replies is not visited in this
    // run.
    QList<LocalProduct> products;
    try {
        products = _db->getProductsForStore(storeId);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("product attributes"), e);
        co_return;
    }
    int total = 0;
    for (const LocalProduct &product : products) {
        // A product still waiting to be created on the server has no attributes there to ask for.
        if (product.syncStatus == QLatin1String("pending_create"))
            continue;
        // The id for the request path: a remote id of " p7 " gives "p7", while a missing or blank
        // one falls back to the local id.
        const QString remote = product.remoteId.value_or(QString()).trimmed();
        const QString serverId = remote.isEmpty() ? product.id : remote;
        try {
            // Products are asked for one after another, each request awaited before the next
            // begins, so 200 products that pass the check above take 200 requests.
            auto request =
                getOnce(storePath(u"/stores/{}/products/{}/product-attributes", storeId, serverId), ApiQuery());
            const QJsonValue body = co_await std::move(request);
            const QJsonValue data = body.toObject().value(QStringLiteral("data"));
            const QJsonValue attributesBlock = data.toObject().value(QStringLiteral("productAttributes"));
            // The chained reads above cannot throw on a wrong shape: toObject() of anything but an
            // object is an empty object, whose values are undefined. That lets one test cover all
            // three levels.
            if (!body.isObject() || !data.isObject() || !attributesBlock.isObject())
                continue;
            const QJsonObject block = attributesBlock.toObject();
            const QJsonValue attributes = block.value(QStringLiteral("attributes"));
            // An empty attribute set is treated like a missing one: nothing is written, and what
            // the device holds for the product stays.
            if (!attributes.isObject() || attributes.toObject().isEmpty())
                continue;
            // Written under the local `product.id`, not the `serverId` used in the path; the two
            // differ for a product linked by its remote id.
            total +=
                _db->hydrateProductAttributes(storeId, product.id, asText(block.value(QStringLiteral("categoryId"))),
                                              attributes.toObject().toVariantMap());
        } catch (const std::exception &) {
            // One product's attributes failing does not hold back the others.
        }
    }
    logLine(QStringLiteral("[InitialSync] Pulled %1 product record(s)").arg(total));
}

// ---- store members and category templates --------------------------------------------------------

QCoro::Task<> InitialSyncService::_syncStoreMembers(QString storeId)
{
    try {
        auto request = getOnce(storePath(u"/stores/{}/employees", storeId), ApiQuery());
        const QJsonValue body = co_await std::move(request);
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        const QJsonValue employees = data.toObject().value(QStringLiteral("employees"));
        // A reply of the wrong shape leaves before cacheStoreMembers, so the cached members are
        // untouched. An empty array is a valid reply and does reach it, with an empty list.
        if (!body.isObject() || !data.isObject() || !employees.isArray())
            co_return;
        QList<QVariantMap> members;
        for (const QJsonValue &v : employees.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject o = v.toObject();
            QVariantMap m;
            // Each map gets all seven keys: one the member lacks is stored as an invalid QVariant
            // rather than left out.
            for (const char *key : kMemberKeys)
                m.insert(QLatin1String(key), o.value(QLatin1String(key)).toVariant());
            members.append(m);
        }
        _db->cacheStoreMembers(storeId, members);
        logLine(QStringLiteral("[InitialSync] Pulled %1 member(s)").arg(employees.toArray().size()));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InitialSync] members skipped: ") + errorText(e));
    }
}

QCoro::Task<> InitialSyncService::_syncCategoryTemplates(QString storeId)
{
    try {
        auto request = getOnce(storePath(u"/stores/{}/categories", storeId), ApiQuery());
        const QJsonValue body = co_await std::move(request);
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        const QJsonValue categories = data.toObject().value(QStringLiteral("categories"));
        if (!body.isObject() || !data.isObject() || !categories.isArray())
            co_return;
        int count = 0;
        for (const QJsonValue &v : categories.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject o = v.toObject();
            const QString id = asText(o.value(QStringLiteral("id"))).value_or(QString()).trimmed();
            const QString nameEn = asText(o.value(QStringLiteral("nameEn"))).value_or(QString()).trimmed();
            const auto nameFr = asText(o.value(QStringLiteral("nameFr")));
            const int sortOrder = int(numberOnly(o, "sortOrder").value_or(0));
            const QJsonValue templ = o.value(QStringLiteral("template"));
            // The id, the English name and the template are required, and a text of blanks counts
            // as empty after the trim. The French name may be absent, and a missing sort order has
            // become 0.
            if (id.isEmpty() || nameEn.isEmpty() || !templ.isObject())
                continue;
            // QJsonObject keeps its keys sorted, so the same template gives the same text whatever
            // order the server wrote its keys in.
            const QString json = QString::fromUtf8(QJsonDocument(templ.toObject()).toJson(QJsonDocument::Compact));
            // Each category is written by its own call with no transaction around the loop; a
            // throw here leaves the remaining categories for a later run.
            if (_db->hydrateCategoryTemplate(id, nameEn, nameFr, sortOrder, storeId, json))
                ++count;
        }
        logLine(QStringLiteral("[InitialSync] Pulled %1 categor(y/ies)").arg(count));
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[InitialSync] categories skipped: ") + errorText(e));
    }
}
