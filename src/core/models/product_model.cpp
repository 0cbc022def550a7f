/*
 * Converts a catalogue item between JSON and a plain value, and derives its shown name, margin and
 * expiry state. fromJson reads through JsonFields, whose exception passes straight to the caller,
 * so no half-filled product gets out. toJson writes the unset optionals through jsonOrNull. The
 * expiry checks share expiry(), which parses the stored text on every call, and take the current
 * time as an argument.
 */
#include "core/models/product_model.h"

#include "core/models/json_fields.h"
#include "l10n/common_strings.h"

ProductModel ProductModel::fromJson(const QJsonObject &json)
{
    const JsonFields f(json, "ProductModel");
    ProductModel p;
    // The only member that must be present.
    p.id = f.requiredText(QStringLiteral("id"));
    p.storeId = f.text(QStringLiteral("storeId"), QString());
    p.globalProductId = f.optionalText(QStringLiteral("globalProductId"));
    p.customName = f.optionalText(QStringLiteral("customName"));
    p.globalNameEn = f.optionalText(QStringLiteral("globalNameEn"));
    p.globalNameFr = f.optionalText(QStringLiteral("globalNameFr"));
    // Prices must be whole: 1250 and 1250.0 pass, 12.5 throws.
    p.costPrice = f.integer(QStringLiteral("costPrice"), 0);
    p.sellingPrice = f.integer(QStringLiteral("sellingPrice"), 0);
    // Stays unset when absent, so "no retail price" differs from a price of 0.
    p.retailPrice = f.optionalInteger(QStringLiteral("retailPrice"));
    p.bulkPrice = f.optionalInteger(QStringLiteral("bulkPrice"));
    // This fallback and those for lowStockThreshold, tracksStock and isActive repeat the member
    // defaults in the header, so change both together.
    p.bulkQuantity = f.integer(QStringLiteral("bulkQuantity"), 1);
    p.minPrice = f.optionalInteger(QStringLiteral("minPrice"));
    p.quantity = f.integer(QStringLiteral("quantity"), 0);
    p.lowStockThreshold = f.integer(QStringLiteral("lowStockThreshold"), 5);
    p.tracksStock = f.boolean(QStringLiteral("tracksStock"), true);
    p.category = f.optionalText(QStringLiteral("category"));
    p.unit = f.optionalText(QStringLiteral("unit"));
    p.imageUrl = f.optionalText(QStringLiteral("imageUrl"));
    p.imagePublicId = f.optionalText(QStringLiteral("imagePublicId"));
    // Kept as text and not checked here, so a date that does not parse is still written back
    // unchanged by toJson.
    p.expiryDate = f.optionalText(QStringLiteral("expiryDate"));
    p.isActive = f.boolean(QStringLiteral("isActive"), true);
    p.createdAt = f.dateTime(QStringLiteral("createdAt"));
    p.updatedAt = f.dateTime(QStringLiteral("updatedAt"));
    p.deletedAt = f.dateTime(QStringLiteral("deletedAt"));
    return p;
}

// Reading the result back with fromJson leaves createdAt, updatedAt and syncStatus unset, so it
// does not always compare equal to the original.
QJsonObject ProductModel::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("storeId"), storeId},
        {QStringLiteral("globalProductId"), jsonOrNull(globalProductId)},
        {QStringLiteral("customName"), jsonOrNull(customName)},
        {QStringLiteral("globalNameEn"), jsonOrNull(globalNameEn)},
        {QStringLiteral("globalNameFr"), jsonOrNull(globalNameFr)},
        {QStringLiteral("costPrice"), costPrice},
        {QStringLiteral("sellingPrice"), sellingPrice},
        {QStringLiteral("retailPrice"), jsonOrNull(retailPrice)},
        {QStringLiteral("bulkPrice"), jsonOrNull(bulkPrice)},
        {QStringLiteral("bulkQuantity"), bulkQuantity},
        {QStringLiteral("minPrice"), jsonOrNull(minPrice)},
        {QStringLiteral("quantity"), quantity},
        {QStringLiteral("lowStockThreshold"), lowStockThreshold},
        {QStringLiteral("tracksStock"), tracksStock},
        {QStringLiteral("category"), jsonOrNull(category)},
        {QStringLiteral("unit"), jsonOrNull(unit)},
        {QStringLiteral("imageUrl"), jsonOrNull(imageUrl)},
        {QStringLiteral("imagePublicId"), jsonOrNull(imagePublicId)},
        {QStringLiteral("expiryDate"), jsonOrNull(expiryDate)},
        {QStringLiteral("isActive"), isActive},
        {QStringLiteral("deletedAt"), jsonOrNull(deletedAt)},
    };
}

// An empty optional means "keep", so a set category or minPrice cannot be made unset this way.
ProductModel ProductModel::copyWith(const Changes &c) const
{
    ProductModel p = *this;
    if (c.category)
        p.category = c.category;
    if (c.costPrice)
        p.costPrice = *c.costPrice;
    if (c.customName)
        p.customName = c.customName;
    if (c.minPrice)
        p.minPrice = c.minPrice;
    // Tests whether a value was given, not what it is, so a quantity of 0 does replace the old
    // one.
    if (c.quantity)
        p.quantity = *c.quantity;
    if (c.sellingPrice)
        p.sellingPrice = *c.sellingPrice;
    if (c.unit)
        p.unit = c.unit;
    if (c.updatedAt)
        p.updatedAt = c.updatedAt;
    return p;
}

QString ProductModel::displayName(const QString &languageCode) const
{
    if (customName && !customName->isEmpty())
        return *customName;
    // Matches "fr", "fr_CA" and "fr-CA", but not "FR", as the comparison is case-sensitive.
    const bool french = languageCode.startsWith(QLatin1String("fr"));
    if (french && globalNameFr)
        return *globalNameFr;
    // Also reached for French when no French name is set.
    if (globalNameEn)
        return *globalNameEn;
    return CommonStrings(french ? AppLocalizations::french() : AppLocalizations::english()).unknownProduct();
}

double ProductModel::marginPercent() const
{
    // Keeps a zero price out of the division below.
    if (sellingPrice < 1)
        return 0.0;
    // Converted to double first, since integer division would drop the fraction. A price of 200
    // and a cost of 150 give 25; a cost of 250 gives -25.
    return (double(sellingPrice) - double(costPrice)) / double(sellingPrice) * 100.0;
}

std::optional<QDateTime> ProductModel::expiry() const
{
    if (!expiryDate)
        return std::nullopt;
    // An unreadable text also gives nullopt, so such a product counts as neither expired nor
    // expiring soon.
    return parseIsoDateTime(*expiryDate);
}

bool ProductModel::isExpired(const QDateTime &now) const
{
    const auto e = expiry();
    // At the exact moment of expiry the product is not yet expired.
    return e && *e < now;
}

bool ProductModel::isExpiringSoon(const QDateTime &now) const
{
    const auto e = expiry();
    if (!e)
        return false;
    constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;
    // An expiry 36 hours ahead gives 1, and 7 days 23 hours gives 7, still soon. One 12 hours past
    // gives 0, so isExpired and this check can both be true.
    const qint64 days = now.msecsTo(*e) / msPerDay; // truncates toward zero
    return days >= 0 && days <= 7;
}

bool ProductModel::hasSyncFailed() const
{
    // An unset status is not a failure, so a product fresh from fromJson gives false.
    return syncStatus && *syncStatus == QLatin1String("sync_failed");
}
