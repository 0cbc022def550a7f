/*
 * Creates a product in the local database together with its attributes, its first device if it has
 * an IMEI, and the queue entry that sends it to the server. save() checks the name, settles the
 * IMEI and the opening quantity, builds the row and the payload from the same values, and writes
 * everything in one transaction. A sync is requested only after that has succeeded. Exceptions end
 * as a failed outcome with their text.
 */
#include "features/catalogue/data/product_save.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/utils/imei.h"
#include "features/categories/data/product_attributes_repository.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// One "key":value pair of a JSON object written by hand, so that the keys keep their order.
QString member(const char *key, const QJsonValue &value)
{
    // QJsonDocument holds only an array or an object at its top level, so a single value is
    // wrapped in an array to get its escaping and then unwrapped: ["a"] becomes "a" with its
    // quotes.
    QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    text = text.mid(1, text.size() - 2); // the value without the array's brackets
    return QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromLatin1(key)}).toJson(QJsonDocument::Compact))
               .mid(1)
               .chopped(1) +
           QLatin1Char(':') + QString::fromUtf8(text);
}

} // namespace

ProductSave::ProductSave(Dependencies deps) : m_deps(std::move(deps)) {}

// Pads with zeros to a fixed width, so 7 March 2025 gives "2025-03-07".
QString ProductSave::isoDate(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

// A number whose only problem is the check digit is accepted as well, so the result is not proof
// of a valid IMEI. A missing or null attribute is checked as empty text.
std::optional<QString> ProductSave::acceptedImei(const QVariantMap &attributes)
{
    const QVariant value = attributes.value(QStringLiteral("imei"));
    const QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
    const ImeiResult r = Imei::check(text);
    if (r.isValid() || r.problem == ImeiProblem::BadCheckDigit)
        return r.imei;
    return std::nullopt;
}

// Products counted by their units start at 0, whatever quantity was entered: 5 typed with an IMEI
// present still gives 0. The row and the payload must both use this figure.
qint64 ProductSave::localQuantity(const NewProduct &product, const std::optional<QString> &imei)
{
    return product.willTrackUnits || imei ? 0 : product.quantity;
}

// Optional values are left out when empty, as a new product has nothing on the server to clear. A
// minimum price of 0 counts as empty here.
QString ProductSave::payload(const NewProduct &p, qint64 quantity)
{
    QStringList members{
        member("storeId", p.storeId),         member("customName", p.name),
        member("costPrice", p.costPerUnit),   member("sellingPrice", p.sellingPrice),
        member("quantity", quantity),         member("lowStockThreshold", p.lowStockThreshold),
        member("tracksStock", p.tracksStock),
    };
    if (p.globalProductId && !p.globalProductId->isEmpty())
        members << member("globalProductId", *p.globalProductId);
    if (!p.category.isEmpty())
        members << member("category", p.category);
    if (!p.unit.isEmpty())
        members << member("unit", p.unit);
    if (p.minPrice && *p.minPrice > 0)
        members << member("minPrice", *p.minPrice);
    if (p.expiryDate)
        members << member("expiryDate", isoDate(*p.expiryDate));
    if (p.categoryTemplate)
        members << member("categoryTemplateId", p.categoryTemplate->id);
    if (!p.attributes.isEmpty())
        members << member("attributes", QJsonValue::fromVariant(p.attributes));
    // The two image keys travel together: a picture without a public id sends an explicit null,
    // and without a picture neither key appears.
    if (p.imageUrl) {
        members << member("imageUrl", *p.imageUrl);
        members << member("imagePublicId", p.imagePublicId ? QJsonValue(*p.imagePublicId) : QJsonValue());
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

ProductSave::Result ProductSave::save(const NewProduct &p, const QDateTime &now)
{
    Result result;
    AppDatabase &db = *m_deps.database;
    try {
        if (db.stockLedger().productNameTaken(p.storeId, p.name)) {
            result.outcome = Outcome::duplicateName;
            return result;
        }
        const std::optional<QString> imei = acceptedImei(p.attributes);
        const qint64 quantity = localQuantity(p, imei);

        LocalProductsCompanion row;
        row.id = p.id;
        row.storeId = p.storeId;
        row.globalProductId = p.globalProductId;
        row.customName = std::optional<QString>(p.name);
        row.minPrice = p.minPrice;
        row.costPrice = p.costPerUnit;
        row.sellingPrice = p.sellingPrice;
        row.quantity = quantity;
        row.lowStockThreshold = p.lowStockThreshold;
        row.tracksStock = p.tracksStock;
        row.category = p.category.isEmpty() ? std::nullopt : std::optional<QString>(p.category);
        row.unit = p.unit.isEmpty() ? std::nullopt : std::optional<QString>(p.unit);
        row.imageUrl = p.imageUrl;
        // A public id without its picture is dropped, which matches the payload.
        row.imagePublicId = p.imageUrl ? p.imagePublicId : std::nullopt;
        row.expiryDate = p.expiryDate ? std::optional<QString>(isoDate(*p.expiryDate)) : std::nullopt;
        row.isActive = true;
        row.syncStatus = QStringLiteral("pending_create");
        row.createdAt = now;
        row.updatedAt = now;

        const QueuedChange queued{QStringLiteral("product"), QStringLiteral("create"), p.id,
                                  payload(p, quantity),      QueueRowKey::change,      now};

        // All or nothing: a product never stays without its queue row, its attributes or
        // the device it was saved with.
        db.transaction([&] {
            // The product goes in first because the attributes and the device below refer to its
            // id.
            db.stockLedger().insertProduct(row);
            if (p.categoryTemplate)
                m_deps.attributes->save(p.categoryTemplate->id, p.id, p.storeId, p.attributes);
            if (imei) {
                ProductUnitRepository::Intake intake;
                intake.acquisition = UnitAcquisition::newStock;
                intake.attributes = p.attributes;
                intake.costPrice = p.costPerUnit;
                intake.imei = *imei;
                intake.productId = p.id;
                intake.sellingPrice = p.sellingPrice;
                intake.storeId = p.storeId;
                intake.storeName = p.storeName;
                intake.deferSync = true;
                m_deps.units->intake(intake);
            }
            enqueueChange(db, queued);
        });
        // Set only after the transaction, so a failed save never reports a device as taken in.
        result.acceptedImei = imei;
    } catch (const std::exception &e) {
        result.outcome = Outcome::failed;
        result.error = QString::fromUtf8(e.what());
        qWarning().noquote() << "[AddProduct] local save failed:" << result.error;
        return result;
    }
    result.outcome = Outcome::saved;
    // Outside the try, so that trouble in starting a sync is not reported as a failed save of a
    // product that is already stored.
    if (m_deps.triggerSync)
        m_deps.triggerSync();
    return result;
}
