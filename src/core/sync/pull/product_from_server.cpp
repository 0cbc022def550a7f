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
    p.costPrice = toInt(row.value(QStringLiteral("costPrice")));
    p.sellingPrice = toInt(row.value(QStringLiteral("sellingPrice")));
    p.quantity = toInt(row.value(QStringLiteral("quantity")));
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

} // namespace SyncPull
