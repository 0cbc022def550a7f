// The swap commit of ProductUnitRepository.

#include "core/storage/database/app_database.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/storage/database/unit_ops.h"
#include "features/devices/data/product_unit_repository.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

// The text lands in the swap row's valuation_json column, so the row keeps the figures as they
// stood at commit. Factors keep the order of the list, each with its English label and the result
// of percentDelta().
QString valuationJson(const Valuation &valuation)
{
    QJsonArray factors;
    for (const ValuationFactor &f : valuation.factors)
        factors.append(QJsonObject{{QStringLiteral("label"), f.labelEn}, {QStringLiteral("delta"), f.percentDelta()}});
    const QJsonObject json{{QStringLiteral("base"), valuation.base},
                           {QStringLiteral("amount"), valuation.amount},
                           {QStringLiteral("confidence"), valuation.confidence},
                           {QStringLiteral("factors"), factors}};
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// An unset text becomes an invalid QVariant, which Qt SQL binds as NULL. A text that is set but
// empty stays an empty text, so the two remain distinct in the row.
QVariant optionalValue(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

// A device without a passport is unknown and may come in. With one, only active and inStock pass;
// swapped, resold and blocked are refused, and commitSwap() then returns nothing.
bool incomingMayMove(const std::optional<DevicePassport> &passport)
{
    return !passport || passport->status == PassportStatus::active || passport->status == PassportStatus::inStock;
}

} // namespace

// Works on its own copy of the map, so the caller's attributes stay as they were. Any earlier
// "source" is overwritten, and removing a key that is absent does nothing. commitSwap() does not
// apply this itself: it hands incomingAttributes to the intake as given.
QVariantMap ProductUnitRepository::usedDeviceAttributes(QVariantMap attributes)
{
    attributes.insert(QStringLiteral("source"), QStringLiteral("traded_in"));
    attributes.remove(QStringLiteral("battery_health"));
    attributes.remove(QStringLiteral("warranty_months"));
    return attributes;
}

// Every refusal comes before the first write and returns nullopt: a quote that cannot be
// committed, an outgoing unit that is missing or not in stock, or an incoming passport that may
// not move. After that the product, both units, the stock movement, the swap row, the passports
// and the queue entries are written in one transaction, and sync is requested once it has
// returned.
std::optional<SwapResult> ProductUnitRepository::commitSwap(const SwapCommit &in)
{
    if (!in.quote.canCommit())
        return std::nullopt;
    const QDateTime now = QDateTime::currentDateTime();
    const auto outgoing = byId(in.outgoingUnitId);
    // A committed swap marks this unit swappedOut, so a repeated commit for the same unit stops
    // here.
    if (!outgoing || outgoing->status != UnitStatus::inStock)
        return std::nullopt;
    // The quote may carry the passport of an IMEI looked up before an edit: the one that
    // counts is the passport of the IMEI committed.
    std::optional<DevicePassport> passport;
    // Without an IMEI there is nothing to look up: the passport stays unset, the check is skipped,
    // and warrantyFromNetwork below comes out false.
    if (!in.incomingImei.isEmpty()) {
        passport = m_passports->byImei(in.incomingImei);
        if (!incomingMayMove(passport))
            return std::nullopt;
    }
    // A resale price below 1 counts as not given. With resalePrice 0 and an incoming value of
    // 80000, the device is priced at 80000.
    const qint64 resale = in.resalePrice >= 1 ? in.resalePrice : in.quote.incomingValue;
    // Created before the writes because the stock movement, the swap row, the outgoing device's
    // sale record, the queue entry and the result all refer to it.
    const QString swapId = QUuid::createUuid().toString(QUuid::WithoutBraces);

    const ProductUnit incoming = m_db->transaction([&] {
        // Has to come first, since the intake needs a product id to attach the unit to.
        const QString productId = resolveIncomingProduct(now, in.quote.incomingValue, in.referenceProductId,
                                                         in.incomingModel, resale, in.storeId);
        Intake intakeArgs;
        intakeArgs.acquisition = UnitAcquisition::swappedIn;
        intakeArgs.attributes = in.incomingAttributes;
        intakeArgs.costPrice = in.quote.incomingValue;
        intakeArgs.imei = in.incomingImei;
        intakeArgs.productId = productId;
        intakeArgs.sellingPrice = resale;
        intakeArgs.storeId = in.storeId;
        intakeArgs.storeName = in.storeName;
        intakeArgs.variantLabel = in.incomingModel;
        intakeArgs.model = in.incomingModel;
        intakeArgs.warrantyFromNetwork = passport && passport->origin == PassportOrigin::inNetwork;
        intakeArgs.note = in.note;
        intakeArgs.now = now;
        // The intake runs inside this transaction; the single requestSync() after it serves the
        // whole swap.
        intakeArgs.deferSync = true;
        const ProductUnit unit = intake(intakeArgs);

        m_db->units().setUnitStatus(outgoing->id, unitStatusName(UnitStatus::swappedOut));
        // Takes one piece off the outgoing product. The movement id derives from the unit, not
        // from the swap: unit "u7" gives "swapout_u7", while swapId goes along as the reference.
        m_db->stockLedger().recordStockMovement(-1, QStringLiteral("swapout_") + outgoing->id, outgoing->productId,
                                                QStringLiteral("swap_out"), swapId, in.storeId, now, std::nullopt,
                                                outgoing->id);

        const QString typeName = swapTypeName(in.quote.type);
        QVariantMap row;
        row.insert(QStringLiteral("id"), swapId);
        row.insert(QStringLiteral("store_id"), in.storeId);
        row.insert(QStringLiteral("swap_type"), typeName);
        row.insert(QStringLiteral("incoming_imei"), in.incomingImei);
        row.insert(QStringLiteral("incoming_unit_id"), unit.id);
        row.insert(QStringLiteral("incoming_value"), in.quote.incomingValue);
        // Null when the outgoing unit has no IMEI, whereas incoming_imei above is stored as an
        // empty text when none was entered.
        row.insert(QStringLiteral("outgoing_imei"), optionalValue(outgoing->imei));
        row.insert(QStringLiteral("outgoing_unit_id"), outgoing->id);
        row.insert(QStringLiteral("outgoing_price"), in.quote.outgoingPrice);
        row.insert(QStringLiteral("cash_difference"), in.quote.cashDifference);
        row.insert(QStringLiteral("direction"), typeName);
        row.insert(QStringLiteral("payment_method"), QVariant());
        row.insert(QStringLiteral("customer_id"), QVariant());
        row.insert(QStringLiteral("customer_name"), optionalValue(in.customerName));
        row.insert(QStringLiteral("customer_cni"), optionalValue(in.customerCni));
        row.insert(QStringLiteral("customer_cni_name"), optionalValue(in.customerCniName));
        row.insert(QStringLiteral("imei_check_note"), optionalValue(in.imeiCheckNote));
        row.insert(QStringLiteral("customer_phone"), optionalValue(in.customerPhone));
        row.insert(QStringLiteral("valuation_json"), valuationJson(in.quote.valuation));
        row.insert(QStringLiteral("note"), optionalValue(in.note));
        row.insert(QStringLiteral("created_at"), now.toMSecsSinceEpoch());
        m_db->units().insertSwap(row);

        enqueueUnit(outgoing->id, in.storeId);

        // Placed after intake(), so swapped is the later status for the incoming device. The note
        // names the outgoing IMEI, or the outgoing unit's id when it has none.
        if (!in.incomingImei.isEmpty()) {
            const QString against = outgoing->imei && !outgoing->imei->isEmpty() ? *outgoing->imei : outgoing->id;
            m_passports->setStatus(in.incomingImei, now, PassportStatus::swapped, in.storeId, in.storeName,
                                   QStringLiteral("Swapped in against ") + against);
        }
        // To the outgoing device's passport the swap is a sale to this customer, with swapId as
        // its sale id. A unit without an IMEI has no passport to update.
        if (outgoing->imei && !outgoing->imei->isEmpty()) {
            DevicePassportRepository::RecordSale sale;
            sale.customerName = in.customerName;
            sale.customerPhone = in.customerPhone;
            sale.imei = *outgoing->imei;
            sale.now = now;
            sale.saleId = swapId;
            sale.storeId = in.storeId;
            sale.storeName = in.storeName;
            m_passports->recordSale(sale);
        }
        // The payload carries only the store id; the rest of the swap is found in the row stored
        // under swapId.
        enqueueChange(*m_db, {QStringLiteral("swap"), QStringLiteral("create"), swapId,
                              queuePayload({{QStringLiteral("storeId"), in.storeId}}), QueueRowKey::entity});
        return unit;
    });
    // Kept outside the transaction so that sync is asked for only when all the swap's queue
    // entries have been written.
    requestSync();
    return SwapResult{swapId, in.quote.type, incoming, in.quote.cashDifference};
}

// Reuses the store's first product whose trimmed custom name equals the model, ignoring case: "
// Phone X1 " finds "phone x1". A product found this way keeps its own prices, and costPrice and
// sellingPrice are used only when a new one is created.
QString ProductUnitRepository::resolveIncomingProduct(const QDateTime &now, qint64 costPrice,
                                                      const QString &referenceProductId,
                                                      const std::optional<QString> &model, qint64 sellingPrice,
                                                      const QString &storeId)
{
    const QString trimmed = model ? model->trimmed() : QString();
    // Devices with a missing or blank model in one store all gather under a single "Trade-in"
    // product.
    const QString name = trimmed.isEmpty() ? QStringLiteral("Trade-in") : trimmed;
    const QString key = name.toLower();
    for (const LocalProduct &product : m_db->stockLedger().getProductsForStore(storeId)) {
        // A product without a custom name compares as an empty text and cannot match, because key
        // is never empty.
        if (product.customName.value_or(QString()).trimmed().toLower() == key)
            return product.id;
    }

    // The reference product only lends its category to the new one; if it is not found, the
    // category stays unset.
    const auto reference = m_db->stockLedger().getProduct(referenceProductId);
    const std::optional<QString> category = reference ? reference->category : std::nullopt;
    const QString productId = QStringLiteral("prod_") + QString::number(now.toMSecsSinceEpoch());

    LocalProductsCompanion row;
    row.id = productId;
    row.storeId = storeId;
    row.customName = std::optional<QString>(name);
    row.costPrice = costPrice;
    row.sellingPrice = sellingPrice;
    // Starts at zero because creating the product brings in no piece; the intake that follows in
    // commitSwap() adds the unit.
    row.quantity = qint64(0);
    row.tracksStock = true;
    row.category = category;
    row.isActive = true;
    row.syncStatus = QStringLiteral("pending_create");
    row.createdAt = now;
    row.updatedAt = now;
    m_db->stockLedger().insertProduct(row);

    QJsonObject payload{{QStringLiteral("storeId"), storeId},     {QStringLiteral("customName"), name},
                        {QStringLiteral("costPrice"), costPrice}, {QStringLiteral("sellingPrice"), sellingPrice},
                        {QStringLiteral("quantity"), 0},          {QStringLiteral("tracksStock"), true}};
    // Left out of the payload, not sent as null, when there is no category.
    if (category)
        payload.insert(QStringLiteral("category"), *category);
    enqueueChange(*m_db,
                  {QStringLiteral("product"), QStringLiteral("create"), productId,
                   QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), QueueRowKey::change, now});
    return productId;
}
