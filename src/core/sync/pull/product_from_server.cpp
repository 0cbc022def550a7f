/*
 * Turns one JSON product row into a companion, in which a column never assigned counts as not
 * present, and checks that the figures a new product needs were assigned. productFromServer raises
 * nothing over a missing price or stock; it just leaves that column out. requireFigures then looks
 * at the finished companion. Neither reads the database, so telling a new product from a stored
 * one, and calling the check, is left to the caller.
 */
#include "core/sync/pull/product_from_server.h"

#include "core/sync/pull/pull_values.h"

using namespace PullValue;

namespace SyncPull {

LocalProductsCompanion productFromServer(const QJsonObject &row, const QString &localId, const QString &serverId,
                                         const QString &storeId, const QDateTime &now)
{
    LocalProductsCompanion p;
    p.id = localId;
    p.storeId = storeId;
    p.customName = textOnly(row, "customName");
    // The test is whether a number was read, not its value: a cost of 0 is assigned, an unreadable
    // one leaves the column out.
    if (const auto cost = tryInt(row.value(QStringLiteral("costPrice"))))
        p.costPrice = *cost;
    if (const auto price = tryInt(row.value(QStringLiteral("sellingPrice"))))
        p.sellingPrice = *price;
    if (const auto quantity = tryInt(row.value(QStringLiteral("quantity"))))
        p.quantity = *quantity;
    // Assigned in every case, unlike the figures above: a row without a threshold carries 5, not
    // "unchanged".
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
    // Times are only stored (as instants): read without the turn into local time.
    p.deletedAt = instant(row.value(QStringLiteral("deletedAt")));
    p.createdAt = instant(row.value(QStringLiteral("createdAt"))).value_or(now);
    p.updatedAt = instant(row.value(QStringLiteral("updatedAt"))).value_or(now);
    // Fields the server may leave out keep their stored values when it does.
    if (row.contains(QStringLiteral("globalProductId")))
        p.globalProductId = textOnly(row, "globalProductId");
    if (row.contains(QStringLiteral("minPrice"))) {
        const QJsonValue floor = row.value(QStringLiteral("minPrice"));
        // An absent value under an existing key assigns an empty optional, an explicit "no floor";
        // one that tryInt cannot read meets neither branch and leaves the column out.
        if (isAbsent(floor))
            p.minPrice = std::optional<qint64>();
        else if (const auto amount = tryInt(floor))
            p.minPrice = std::optional<qint64>(*amount);
    }
    if (row.contains(QStringLiteral("imagePublicId")))
        p.imagePublicId = textOnly(row, "imagePublicId");
    if (row.contains(QStringLiteral("expiryDate")))
        p.expiryDate = asText(row.value(QStringLiteral("expiryDate")));
    return p;
}

// Tests presence alone, so a figure of 0 passes.
void requireFigures(const LocalProductsCompanion &product)
{
    if (!product.costPrice.present())
        throw PullError(QStringLiteral("\"costPrice\" is missing"));
    if (!product.sellingPrice.present())
        throw PullError(QStringLiteral("\"sellingPrice\" is missing"));
    if (!product.quantity.present())
        throw PullError(QStringLiteral("\"quantity\" is missing"));
}

} // namespace SyncPull
