#pragma once

#include "core/sync/sync_pass_request.h"
#include "features/devices/data/device_passport_repository.h"
#include "features/devices/domain/product_unit.h"
#include "features/devices/domain/stock_advisor.h"
#include "features/devices/domain/swap/swap_engine.h"
#include "features/devices/domain/valuation_engine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class AppDatabase;

// The only writer of serialised units. Every change is written locally first, in one
// transaction with its queue rows ("product_unit", plus "device_passport" and the stock
// movement where they change), and then an upload pass is asked for. Stock counts move
// through stock movements so that the product's quantity follows its in-stock pieces.
// Database failures reach the caller as DatabaseError and leave nothing half written.
class ProductUnitRepository {
public:
    // triggerSync asks for an upload pass; it must return at once.
    ProductUnitRepository(std::shared_ptr<AppDatabase> db, std::shared_ptr<DevicePassportRepository> passports,
                          SyncPassRequest triggerSync = {}, ValuationEngine valuation = {});

    struct Intake {
        UnitAcquisition acquisition = UnitAcquisition::newStock;
        QVariantMap attributes;
        qint64 costPrice = 0;
        QString imei; // empty for a piece without one; stored as given (the caller's digits)
        QString productId;
        qint64 sellingPrice = 0;
        QString storeId;
        QString storeName;
        std::optional<QString> id; // a new UUID v4 when absent
        std::optional<QString> model;
        std::optional<QString> note;
        std::optional<QString> variantLabel;
        std::optional<QDateTime> now;
        std::optional<QString> externalReceiptNote;
        bool warrantyFromNetwork = true;
        bool deferSync = false;
        // The piece is already counted in the product's quantity (a handset that was sold as
        // ordinary stock and is now tracked): no stock movement is recorded.
        bool alreadyCounted = false;
    };
    // Takes one piece into stock: the unit row and its queue row, the IMEI's passport, and
    // the +1 movement "intake_<unit id>" (recorded once per unit id), all in one
    // transaction. Throws IntakeRefused, writing nothing, when the IMEI's passport is
    // blocked or another in-stock piece of the store holds the IMEI.
    ProductUnit intake(const Intake &intake);

    // Writes the unit's row and its queue row; asks for no upload.
    void save(const ProductUnit &unit);

    // Marks the unit sold with the sale and records the sale on its passport (the customer
    // becomes its owner; the passport names this piece and its variant); nothing for an
    // unknown unit id.
    void recordSale(const std::optional<QString> &customerName, const QString &saleId, const QString &storeId,
                    const QString &storeName, const QString &unitId,
                    const std::optional<QString> &customerPhone = std::nullopt);

    // Puts back in stock the pieces of the sale that are still "sold" (a piece written off
    // or swapped out since stays so, and so does one whose IMEI is meanwhile in stock again
    // in its store); their passports go back to in stock. Joins the caller's transaction
    // when there is one. Returns the number of pieces restored.
    int restoreSoldUnits(const QDateTime &time, const QString &saleId, const QString &storeId,
                         const QString &storeName);

    // Writes the unit off (sale id kept); a piece that was in stock also lowers the
    // product's quantity through the movement "writeoff_<unit id>". The passport gains a
    // "written_off" event. Nothing for an unknown unit id.
    void writeOffUnit(const QString &storeId, const QString &unitId,
                      const std::optional<QString> &reason = std::nullopt);

    // The product's pieces (only the in-stock ones when asked), by variant label (pieces
    // without one first), then selling price.
    QList<ProductUnit> forProduct(const QString &productId, bool availableOnly = false);
    // Every in-stock piece of the store, newest first.
    QList<ProductUnit> availableForStore(const QString &storeId);
    // Product id -> number of in-stock pieces, for products that have any.
    QHash<QString, int> availableCounts(const QString &storeId);
    std::optional<ProductUnit> byId(const QString &unitId);

    // The template of a product's category id (none for a product without one).
    using TemplateResolver = std::function<std::optional<CategoryTemplate>(const std::optional<QString> &categoryId)>;
    // What the store can offer, one entry per product with pieces in stock (all of them),
    // by model name in code-unit order. A search (trimmed, any case) keeps a
    // product whose name, variant labels or IMEIs hold it, with all its pieces.
    QList<ModelAvailability> storeAvailability(const QHash<QString, QString> &categoryIds, bool french,
                                               const QHash<QString, QString> &names, const QString &search,
                                               const QString &storeId, const TemplateResolver &resolve);
    // An in-stock piece that sat too long, with the lower price advised for it.
    struct StaleEntry {
        StaleStockAdvice advice;
        ProductUnit unit;
    };
    // The store's in-stock pieces at least thresholdDays old for which a lower price is
    // advised, oldest first.
    QList<StaleEntry> staleStockForStore(const QString &storeId, int thresholdDays,
                                         const QDateTime &now = QDateTime::currentDateTime());
    // The first `limit` entries of staleStockForStore, with how many there are in all and the
    // money they tie up: a screen shows them before it has the whole list. Only the entries of
    // the page are made into pieces; the others are counted from their age and prices.
    struct StalePage {
        QList<StaleEntry> entries;
        qsizetype total = 0;
        qint64 tiedUp = 0;
    };
    StalePage staleStockFirstPage(const QString &storeId, int thresholdDays, qsizetype limit,
                                  const QDateTime &now = QDateTime::currentDateTime());
    // ---- swaps
    struct SwapCommit {
        std::optional<QString> customerCni;
        std::optional<QString> customerCniName;
        std::optional<QString> customerName;
        std::optional<QString> customerPhone;
        std::optional<QString> imeiCheckNote;
        QVariantMap incomingAttributes;
        QString incomingImei; // empty: the phone has none, and no passport is opened
        std::optional<QString> incomingModel;
        QString referenceProductId; // whose category a product made for the phone takes
        qint64 resalePrice = 0;     // below 1: the quote's incoming value
        std::optional<QString> note;
        QString outgoingUnitId;
        SwapQuote quote;
        QString storeId;
        QString storeName;
    };
    // Writes the whole swap in one transaction: the incoming phone filed under a product
    // and taken in, the outgoing unit swapped out with its -1 movement, the swap row, both
    // passports and every queue row; then one upload pass is asked for. None, writing
    // nothing, when the quote is blocked, the outgoing unit is gone or out of stock, or the
    // incoming IMEI's stored passport (read again now) is blocked or already moved. Any
    // database failure undoes everything and reaches the caller.
    std::optional<SwapResult> commitSwap(const SwapCommit &swap);
    // The active product of the store whose custom name matches the model (trimmed, any
    // letter case; "Trade-in" for a blank model), else a new one with its upload row.
    QString resolveIncomingProduct(const QDateTime &now, qint64 costPrice, const QString &referenceProductId,
                                   const std::optional<QString> &model, qint64 sellingPrice, const QString &storeId);
    // A used phone's attributes as taken in: its source is "traded_in" and the new-stock
    // seeds of battery health and warranty are dropped.
    static QVariantMap usedDeviceAttributes(QVariantMap attributes);

    static inline const QString kEntityType = QStringLiteral("product_unit");
    static constexpr int kAvailableLimit = 300;

private:
    void enqueueUnit(const QString &unitId, const QString &storeId);
    bool imeiLiveElsewhere(const QString &storeId, const QString &imei, const QString &unitId);
    void requestSync();

    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<DevicePassportRepository> m_passports;
    SyncPassRequest m_triggerSync;
    ValuationEngine m_valuation; // for the swap and stale-stock operations of this class
};
