/*
 * Builds the local companions for products, sales and sale lines from single server rows, and
 * gives the pulls their paths, argument lists and log text. The builders only return values; the
 * caller supplies the ids, the store and the time used where a row has no readable date. A strict
 * key of the wrong type leaves productFromServer or saleFromServer as an exception, so the caller
 * never gets a half-filled companion. saleLinesFromServer uses lenient readers alone and passes
 * over elements it cannot use.
 */
#include "core/sync/pull/pull_support.h"

#include "core/network/http_client.h"
#include "core/sync/pull/pull_values.h"

#include <QDebug>

using namespace pullvalue;

namespace pullsupport {

ApiPath storePath(QStringView pattern, const QString &storeId)
{
    return ApiPath::build(pattern, {storeId});
}

ApiPath storePath(QStringView pattern, const QString &storeId, const QString &id)
{
    return ApiPath::build(pattern, {storeId, id});
}

QVariantList args(const QVariant &a)
{
    return QVariantList{a};
}

QVariantList args(const QVariant &a, const QVariant &b)
{
    return QVariantList{a, b};
}

void logLine(const QString &line)
{
    // Without noquote, QDebug would wrap the QString in quotes and escape characters such as line
    // breaks.
    qInfo().noquote() << line;
}

// A failed request reads as its kind, then the status if there is one, then the message if it is
// not empty, for example "<kind> (HTTP 503): <message>".
QString errorText(const std::exception &error)
{
    if (const auto *request = dynamic_cast<const ApiRequestError *>(&error)) {
        QString text = apiErrorKindName(request->kind());
        if (const auto status = request->statusCode())
            text += QStringLiteral(" (HTTP %1)").arg(*status);
        if (!request->message().isEmpty())
            text += QStringLiteral(": ") + request->message();
        return text;
    }
    // PullError stores its message through toStdString, which is UTF-8, so reading it back as
    // UTF-8 keeps accented key names intact.
    return QString::fromUtf8(error.what());
}

void logFailure(const QString &name, const std::exception &error)
{
    logLine(QStringLiteral("[InitialSync] ") + name + QStringLiteral(" failed: ") + errorText(error));
}

LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now)
{
    LocalProductsCompanion p;
    p.id = localId;
    p.storeId = storeId;
    p.customName = textOnly(row, "customName");
    // A missing or unreadable amount becomes 0 here and is still assigned, unlike the guarded
    // fields at the end.
    p.costPrice = toInt(row.value(QStringLiteral("costPrice")));
    p.sellingPrice = toInt(row.value(QStringLiteral("sellingPrice")));
    p.quantity = toInt(row.value(QStringLiteral("quantity")));
    // The 5 stands in for an absent or unreadable threshold only; a threshold sent as 0 stays 0.
    p.lowStockThreshold = toInt(row.value(QStringLiteral("lowStockThreshold")), 5);
    p.tracksStock = boolOnly(row, "tracksStock").value_or(true);
    p.category = textOnly(row, "category");
    p.unit = textOnly(row, "unit");
    p.globalNameEn = textOnly(row, "globalNameEn");
    p.globalNameFr = textOnly(row, "globalNameFr");
    p.imageUrl = textOnly(row, "imageUrl");
    p.isActive = boolOnly(row, "isActive").value_or(true);
    p.remoteId = std::optional<QString>(serverId);
    p.syncStatus = QStringLiteral("synced");
    p.deletedAt = time(row.value(QStringLiteral("deletedAt")));
    p.createdAt = time(row.value(QStringLiteral("createdAt"))).value_or(now);
    p.updatedAt = time(row.value(QStringLiteral("updatedAt"))).value_or(now);
    // Fields the server may leave out keep their stored values when it does.
    if (row.contains(QStringLiteral("globalProductId")))
        p.globalProductId = textOnly(row, "globalProductId");
    // Three cases: no key leaves the field unset, an explicit null sets it to none, and anything
    // else is read as an integer, where an unreadable text gives 0 and not none.
    if (row.contains(QStringLiteral("minPrice")))
        p.minPrice = isAbsent(row.value(QStringLiteral("minPrice")))
                         ? std::optional<qint64>()
                         : std::optional<qint64>(toInt(row.value(QStringLiteral("minPrice"))));
    if (row.contains(QStringLiteral("imagePublicId")))
        p.imagePublicId = textOnly(row, "imagePublicId");
    if (row.contains(QStringLiteral("expiryDate")))
        p.expiryDate = asText(row.value(QStringLiteral("expiryDate")));
    return p;
}

LocalSalesCompanion saleFromServer(const QJsonObject &row, const QString &storeId, const QString &serverId,
                                   const QDateTime &now)
{
    // Stands in for either total the row lacks: with totalAmount 1500, grandTotal 1400 and no
    // subtotal, the subtotal is 1500 and the grand total 1400.
    const qint64 total = toInt(row.value(QStringLiteral("totalAmount")), 0);
    LocalSalesCompanion s;
    s.storeId = storeId;
    s.salespersonId = asText(row.value(QStringLiteral("salespersonId")));
    s.subtotal = toInt(row.value(QStringLiteral("subtotal")), total);
    s.discountAmount = toInt(row.value(QStringLiteral("discountAmount")));
    s.discountType = textOnly(row, "discountType");
    s.grandTotal = toInt(row.value(QStringLiteral("grandTotal")), total);
    s.remoteId = std::optional<QString>(serverId);
    s.syncStatus = QStringLiteral("synced");
    QJsonValue when = row.value(QStringLiteral("recordedAt"));
    // createdAt is tried only when recordedAt is absent or null; a recordedAt that is present but
    // unreadable goes straight to now.
    if (isAbsent(when))
        when = row.value(QStringLiteral("createdAt"));
    s.recordedAt = time(when).value_or(now);
    return s;
}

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
        const QString productId = asText(productValue).value_or(QString());
        if (productId.isEmpty())
            continue;
        const qint64 quantity = toInt(item.value(QStringLiteral("quantity")));
        const qint64 unitPrice = toInt(item.value(QStringLiteral("unitPrice")));
        qint64 cost = toInt(item.value(QStringLiteral("costPrice")));
        // A cost that is missing, unreadable, zero or negative is replaced by the product's own,
        // or by 0 when the map lacks the product.
        if (cost < 1)
            cost = productCosts.value(productId, 0);
        LocalSaleItemsCompanion line;
        // The index is the position in the server's list, skipped elements included. Two lines of
        // one product thus get different ids ("s1_p9_0", "s1_p9_2"), and reading the same list
        // again gives the same ids.
        line.id = saleId + QLatin1Char('_') + productId + QLatin1Char('_') + QString::number(i);
        line.saleId = saleId;
        line.productId = productId;
        line.productName = asText(item.value(QStringLiteral("productName"))).value_or(QString());
        line.quantity = quantity;
        line.unitPrice = unitPrice;
        line.costPrice = cost;
        // A total that was sent wins, even 0; otherwise 3 at 250 gives 750.
        line.totalPrice = tryInt(item.value(QStringLiteral("totalPrice"))).value_or(quantity * unitPrice);
        out.append(line);
    }
    return out;
}

} // namespace pullsupport
