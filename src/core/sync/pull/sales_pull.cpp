// The pull of the store's sales with their lines: paged, merged with the device's own sales.
#include "core/storage/database/app_database.h"
#include "core/storage/database/pulled_refunds.h"
#include "core/storage/database/pulled_rows.h"
#include "core/storage/database/typed_table.h"
#include "core/sync/pull/pull_merge.h"
#include "core/sync/pull/pull_values.h"
#include "core/sync/pull/store_pulls.h"

#include <QRegularExpression>
#include <QSet>

using namespace PullValue;

namespace SyncPull {

namespace {

// The sale columns the server owns (no id, no device-only fields). The subtotal and the grand
// total ("totalAmount" standing for either when the row lacks it) are carried only when the row
// has them as whole numbers, so that a sale the device holds keeps its own otherwise (a sale new
// to it takes 0: withTotals). Their ranges are checked as the reply is read.
LocalSalesCompanion saleFromServer(const QJsonObject &row, const QString &storeId, const QString &serverId,
                                   const QDateTime &now)
{
    const std::optional<qint64> total = tryInt(row.value(QStringLiteral("totalAmount")));
    LocalSalesCompanion s;
    s.storeId = storeId;
    s.salespersonId = asText(row.value(QStringLiteral("salespersonId")));
    if (const auto subtotal = tryInt(row.value(QStringLiteral("subtotal"))).or_else([&] { return total; }))
        s.subtotal = *subtotal;
    s.discountAmount = toInt(row.value(QStringLiteral("discountAmount")));
    s.discountType = textOnly(row, "discountType");
    if (const auto grandTotal = tryInt(row.value(QStringLiteral("grandTotal"))).or_else([&] { return total; }))
        s.grandTotal = *grandTotal;
    s.remoteId = std::optional<QString>(serverId);
    s.syncStatus = QStringLiteral("synced");
    QJsonValue when = row.value(QStringLiteral("recordedAt"));
    if (isAbsent(when))
        when = row.value(QStringLiteral("createdAt"));
    s.recordedAt = time(when).value_or(now);
    return s;
}

// A sale new to the device with 0 for a total the row lacks.
void withTotals(LocalSalesCompanion &sale)
{
    if (!sale.subtotal.present())
        sale.subtotal = 0;
    if (!sale.grandTotal.present())
        sale.grandTotal = 0;
}

// The payment methods a sale may name: the counter's spellings and the invoice's spellings of
// mobile money.
bool isKnownPaymentMethod(const QString &method)
{
    static const QSet<QString> known{
        QStringLiteral("cash"),  QStringLiteral("momo_mtn"), QStringLiteral("momo_orange"), QStringLiteral("bank"),
        QStringLiteral("other"), QStringLiteral("mtn_momo"), QStringLiteral("orange_money")};
    return known.contains(method);
}

std::optional<QString> stringOf(const QJsonObject &row, const char *key)
{
    const QJsonValue v = row.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// What the device that made a sale knows of it beyond the amounts (who bought, how they paid),
// as the server keeps it; only a sale new to this device takes it. A key that is absent or
// of another kind, or a method this device does not know, leaves the column's default.
void addSaleDetails(LocalSalesCompanion &sale, const QJsonObject &row)
{
    if (const auto name = stringOf(row, "customerName"); name && !name->trimmed().isEmpty())
        sale.customerName = std::optional<QString>(*name);
    if (const auto method = stringOf(row, "paymentMethod"); method && isKnownPaymentMethod(*method))
        sale.paymentMethod = *method;
    if (const auto note = stringOf(row, "paymentNote"); note && !note->trimmed().isEmpty())
        sale.paymentNote = std::optional<QString>(*note);
    if (const auto below = tryInt(row.value(QStringLiteral("belowMinAmount"))); below && *below >= 0)
        sale.belowMinAmount = *below;
}

// The lines of a pulled sale: a product line names its product ("productId", else
// "storeProductId"), a service line its service ("storeServiceId"), and a free-text line only a
// name; the latter two carry no product id, as on the device that made them. Elements that are
// no object, or name neither a product, a service nor an item, give none.
QList<LocalSaleItemsCompanion> saleLinesFromServer(const QJsonArray &items, const QString &saleId,
                                                   const QHash<QString, qint64> &productCosts)
{
    QList<LocalSaleItemsCompanion> out;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i].isObject())
            continue;
        const QJsonObject item = items[i].toObject();
        QJsonValue productValue = item.value(QStringLiteral("productId"));
        if (isAbsent(productValue))
            productValue = item.value(QStringLiteral("storeProductId"));
        const QString productId = asText(productValue).value_or(QString()).trimmed();
        const QString serviceId =
            productId.isEmpty() ? stringOf(item, "storeServiceId").value_or(QString()).trimmed() : QString();
        QJsonValue nameValue = item.value(QStringLiteral("productName"));
        if (isAbsent(nameValue))
            nameValue = item.value(QStringLiteral("itemName"));
        const QString name = asText(nameValue).value_or(QString());
        if (productId.isEmpty() && serviceId.isEmpty() && name.trimmed().isEmpty())
            continue;
        const qint64 quantity = toInt(item.value(QStringLiteral("quantity")));
        const qint64 unitPrice = toInt(item.value(QStringLiteral("unitPrice")));
        qint64 cost = toInt(item.value(QStringLiteral("costPrice")));
        if (cost < 1 && !productId.isEmpty())
            cost = productCosts.value(productId, 0);
        const QString key = !productId.isEmpty()   ? productId
                            : !serviceId.isEmpty() ? serviceId
                                                   : QStringLiteral("custom");
        LocalSaleItemsCompanion line;
        line.id = saleId + QLatin1Char('_') + key + QLatin1Char('_') + QString::number(i);
        line.saleId = saleId;
        line.productId = productId;
        line.productName = name;
        line.quantity = quantity;
        line.unitPrice = unitPrice;
        line.costPrice = cost;
        line.totalPrice = tryInt(item.value(QStringLiteral("totalPrice"))).value_or(quantity * unitPrice);
        if (!serviceId.isEmpty()) {
            line.storeServiceId = std::optional<QString>(serviceId);
            line.itemType = QStringLiteral("service");
            if (const auto by = stringOf(item, "performedBy"); by && !by->trimmed().isEmpty())
                line.performedBy = std::optional<QString>(*by);
        } else if (productId.isEmpty()) {
            line.itemType = QStringLiteral("custom");
        }
        out.append(line);
    }
    return out;
}

// The local sales a page of pulled rows may land on, by id and by the server row they stand for,
// and the cost prices of the products its lines name (the fallback of a line without one): read
// for that page only, each by index.
struct LocalSales {
    QHash<QString, PulledSales::Link> byId;
    QHash<QString, QList<PulledSales::Link>> byServerId;
    QHash<QString, qint64> productCosts;
    QSet<QString> deviceIdsHeld; // device ids the rows name that a local sale (of any store) has
    QSet<QString> serverIds;     // the page's server ids
};

// The ids a page's rows name: their server ids, the device ids they were uploaded from
// ("localId"), and the products of their lines.
struct PageKeys {
    QList<QString> sales;
    QList<QString> serverIds;
    QList<QString> deviceIds;
    QList<QString> products;
};

PageKeys keysOf(const QJsonArray &page)
{
    PageKeys keys;
    forEachServerRow(page, [&](const QJsonObject &row, const QString &serverId) {
        keys.sales.append(serverId);
        keys.serverIds.append(serverId);
        const QString deviceId = asText(row.value(QStringLiteral("localId"))).value_or(QString()).trimmed();
        if (!deviceId.isEmpty()) {
            keys.sales.append(deviceId);
            keys.deviceIds.append(deviceId);
        }
        const QJsonValue items = row.value(QStringLiteral("items"));
        if (!items.isArray())
            return;
        for (const QJsonValue &item : items.toArray()) {
            if (!item.isObject())
                continue;
            for (const char *key : {"productId", "storeProductId"}) {
                const QString id = asText(item.toObject().value(QLatin1String(key))).value_or(QString()).trimmed();
                if (!id.isEmpty())
                    keys.products.append(id);
            }
        }
    });
    return keys;
}

LocalSales readLocalSales(const Pull &pull, const QJsonArray &page)
{
    const PageKeys keys = keysOf(page);
    LocalSales local;
    for (const PulledSales::Link &s : PulledSales::links(pull.db(), pull.storeId, keys.sales)) {
        local.byId.insert(s.id, s);
        const QString key = linkKey(s.remoteId, s.id, s.syncStatus);
        if (!key.isEmpty())
            local.byServerId[key].append(s);
    }
    local.productCosts = PulledSales::productCosts(pull.db(), pull.storeId, keys.products);
    local.deviceIdsHeld = PulledSales::heldIds(pull.db(), keys.deviceIds);
    local.serverIds = QSet<QString>(keys.serverIds.cbegin(), keys.serverIds.cend());
    return local;
}

// What the pulled sales change locally.
struct SaleMerge {
    QHash<QString, LocalSalesCompanion> written;          // by local id
    QList<QString> order;                                 // local ids in the order they were pulled
    QHash<QString, QList<LocalSaleItemsCompanion>> lines; // lines of sales that have none yet
    QSet<QString> duplicates;                             // rows that another row stands in for
    QHash<QString, PulledRefunds::Refund> refunds;        // refunds made elsewhere, by local sale id
    QSet<QString> held;                                   // local ids a local row held when merged
    // Working state across pages.
    QSet<QString> seen;
    QHash<QString, QString> newIds; // the local id chosen for each server row new to the device
    QHash<QString, bool> hasLines;
};

// The device's own sale a server row was uploaded from ("localId"), when it is not linked to
// another server row: the server stored it although this device never heard back (a reply
// lost after storing), or an older reply without an id left the sale linked to its own id.
std::optional<PulledSales::Link> uploadedFrom(const LocalSales &local, const QJsonObject &row, const QString &serverId)
{
    const QString deviceId = asText(row.value(QStringLiteral("localId"))).value_or(QString()).trimmed();
    if (deviceId.isEmpty() || deviceId == serverId)
        return std::nullopt;
    const auto found = local.byId.constFind(deviceId);
    if (found == local.byId.constEnd())
        return std::nullopt;
    if (local.serverIds.contains(deviceId))
        return std::nullopt; // the local copy of another server row
    const QString remote = found->remoteId.value_or(QString()).trimmed();
    if (!remote.isEmpty() && remote != found->id && remote != serverId)
        return std::nullopt;
    return *found;
}

// The id a sale new to this device is kept under: the id the device that made it gave it
// ("localId"), so that every till of the store shows the same receipt number for it and finds
// the credits and jobs that name it; the server id when the row names none, or one that is not
// an id, that a local sale (of any store) already has, or that another row of this pull took
// or stands for.
QString idForNewSale(const LocalSales &local, SaleMerge &merge, const QJsonObject &row, const QString &serverId)
{
    if (const auto chosen = merge.newIds.constFind(serverId); chosen != merge.newIds.constEnd())
        return *chosen; // the same server row met again
    static const QRegularExpression kId(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    const QString deviceId = asText(row.value(QStringLiteral("localId"))).value_or(QString()).trimmed();
    QString id = serverId;
    if (!deviceId.isEmpty() && deviceId != serverId && kId.match(deviceId).hasMatch() &&
        !local.deviceIdsHeld.contains(deviceId) && !local.serverIds.contains(deviceId) &&
        !merge.seen.contains(deviceId))
        id = deviceId;
    merge.newIds.insert(serverId, id);
    return id;
}

// The refund a server row says the sale had, made on whichever device; none when it was not
// refunded.
std::optional<PulledRefunds::Refund> refundFromServer(const QJsonObject &row, const QString &serverId,
                                                      const LocalSalesCompanion &sale, const QString &storeId,
                                                      const QDateTime &now)
{
    if (!boolOnly(row, "refunded").value_or(false))
        return std::nullopt;
    PulledRefunds::Refund refund;
    refund.id = asText(row.value(QStringLiteral("refundId"))).value_or(QString()).trimmed();
    if (refund.id.isEmpty())
        refund.id = QStringLiteral("refund_") + serverId;
    refund.storeId = storeId;
    const std::optional<qint64> amount = tryInt(row.value(QStringLiteral("refundedAmount"))).or_else([&] {
        return sale.grandTotal.present() ? std::optional<qint64>(sale.grandTotal.value()) : std::nullopt;
    });
    if (!amount)
        throw PullError(QStringLiteral("a refunded sale without \"refundedAmount\" or \"grandTotal\""));
    refund.amount = *amount;
    refund.refundedAt = time(row.value(QStringLiteral("refundedAt"))).value_or(now);
    refund.reason = textOnly(row, "refundReason");
    return refund;
}

// Adds the rows of one page to the merge.
void mergeSalesPage(SaleMerge &merge, const LocalSales &local, const QJsonArray &page, const Pull &pull)
{
    QSet<QString> &seen = merge.seen;
    QHash<QString, bool> &hasLines = merge.hasLines;
    const QDateTime now = pull.now();
    forEachServerRow(pull, page, [&](const QJsonObject &row, const QString &serverId) {
        // Everything the row gives is read before anything is kept, so that a row that
        // cannot be read leaves nothing behind.
        LocalSalesCompanion sale = saleFromServer(row, pull.storeId, serverId, now);
        const QJsonValue items = row.value(QStringLiteral("items"));
        if (!isAbsent(items) && !items.isArray())
            throw PullError(QStringLiteral("\"items\" is not a list"));
        std::optional<PulledRefunds::Refund> refund = refundFromServer(row, serverId, sale, pull.storeId, now);

        QList<PulledSales::Link> candidates = local.byServerId.value(serverId);
        const std::optional<PulledSales::Link> own = uploadedFrom(local, row, serverId);
        std::optional<PulledSales::Link> canonical;
        if (own) {
            candidates.removeIf([&](const PulledSales::Link &s) { return s.id == own->id; });
            canonical = own;
        } else {
            // Settled first: the server's copy of a sale the device also holds.
            canonical = pickCanonical(candidates, serverId, false, &PulledSales::Link::recordedAt);
        }
        // The device's own sale still waiting for upload stays as it is: its upload, which the
        // server answers with this row, links it.
        const bool ownWaits = own && isPending(own->syncStatus);
        QString localId;
        bool held = false;
        QList<LocalSaleItemsCompanion> built; // its lines, when the local sale has none yet
        if (!ownWaits) {
            localId = canonical ? canonical->id : idForNewSale(local, merge, row, serverId);
            held = local.byId.contains(localId);
            // A sale the device holds keeps its own totals where the row lacks them.
            if (!held)
                withTotals(sale);
            const QJsonArray itemList = items.toArray();
            if (!itemList.isEmpty()) {
                if (!hasLines.contains(localId))
                    hasLines.insert(localId, held && PulledSales::hasLines(pull.db(), localId));
                if (!hasLines.value(localId))
                    built = saleLinesFromServer(itemList, localId, local.productCosts);
            }
        }
        for (const PulledSales::Link &other : std::as_const(candidates))
            if (canonical && other.id != canonical->id && !isPending(other.syncStatus))
                merge.duplicates.insert(other.id);
        if (ownWaits)
            return;

        // A sale the device holds keeps what it knows of it; a new one takes the server's.
        if (held)
            merge.held.insert(localId);
        else
            addSaleDetails(sale, row);
        merge.written.insert(localId, sale);
        if (!seen.contains(localId)) {
            seen.insert(localId);
            merge.order.append(localId);
        }
        if (refund) {
            refund->saleId = localId;
            merge.refunds.insert(localId, *refund);
        }
        if (!built.isEmpty()) {
            merge.lines.insert(localId, built);
            hasLines.insert(localId, true);
        }
    });
}

// Drops what was merged for rows that another row stands in for.
void dropDuplicates(SaleMerge &merge)
{
    for (const QString &id : std::as_const(merge.duplicates)) {
        merge.written.remove(id);
        merge.lines.remove(id);
        merge.refunds.remove(id);
    }
}

// Writes the merge a frame's worth of sales per transaction (writeInSlices: each sale with its
// lines and its refund, through PulledSales::write, which leaves alone a sale waiting for
// upload); the last transaction also deletes the duplicates and commits the cursor. A failure
// part way leaves whole sales and the cursor where it was: the next pull merges the same rows
// again onto what was written.
QCoro::Task<> writeSales(const Pull &pull, const SaleMerge &merge, QJsonValue body, int &written)
{
    AppDatabase &db = pull.db();
    QList<QString> ids;
    for (const QString &id : merge.order)
        if (merge.written.contains(id))
            ids.append(id);
    FrameSlices slices(pull.ctx.rowsPerWrite);
    auto writing = writeInSlices(pull, slices, ids.size(), [&](qsizetype from, qsizetype count, bool last) {
        db.transaction([&] {
            QList<PulledSales::Write> part;
            part.reserve(count);
            for (qsizetype i = from; i < from + count; ++i) {
                const QString &id = ids.at(i);
                PulledSales::Write w;
                w.localId = id;
                w.isNew = !merge.held.contains(id);
                w.row = merge.written.value(id);
                w.lines = merge.lines.value(id);
                if (const auto refund = merge.refunds.constFind(id); refund != merge.refunds.constEnd())
                    w.refund = *refund;
                part.append(std::move(w));
            }
            written += PulledSales::write(db, part);
            if (!last)
                return;
            PulledSales::dropCopies(db, QList<QString>(merge.duplicates.cbegin(), merge.duplicates.cend()));
            pull.commit(body);
        });
    });
    co_await std::move(writing);
}

} // namespace

// Further pages while the store had no sale, and whenever a page came back full.
bool nextSalesPage(const Pull &pull, qsizetype size)
{
    return pull.storeHadNoSales || size >= kPageSize;
}

// The local rows a page may land on are read when the page is merged, for that page's ids alone:
// nothing of the store's sales is read before the first reply.
QCoro::Task<> pullSales(Pull pull)
{
    auto fetch = pull.fetch();
    const Pulled pulled = co_await std::move(fetch);
    SaleMerge merge;
    for (qsizetype i = 0; i < pulled.pages.size(); ++i) {
        mergeSalesPage(merge, readLocalSales(pull, pulled.pages.at(i)), pulled.pages.at(i), pull);
        if (i + 1 < pulled.pages.size())
            co_await breathe();
    }
    dropDuplicates(merge);
    if (merge.written.isEmpty() && merge.duplicates.isEmpty()) {
        if (pulled.received)
            pull.commit(pulled.body);
        co_return;
    }
    int written = 0;
    auto write = writeSales(pull, merge, pulled.body, written);
    co_await std::move(write);
    logLine(QStringLiteral("[InitialSync] Pulled %1 sales").arg(written));
}

} // namespace SyncPull
