#pragma once

#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class ProductUnitRepository;

// The full refund of a recorded sale, written on this device and uploaded later. Everything
// the refund changes goes in one transaction: the refund row (the sale's grand total), the
// stock put back, the serialised pieces sold with the sale back in stock, the sale's open
// credits settled (lowering what their customers owe), and the upload row
// "sync_<refund id>". A sale is refunded at most once. No upload pass is asked for here: the
// refund goes up with the sync worker's next pass.
class SaleRefundService {
public:
    struct Request {
        LocalSale sale;
        QString storeId;
        QString storeName;
        std::optional<QString> reason; // trimmed; blank counts as none
        bool restock = true;
        QDateTime refundedAt; // invalid: now
    };
    struct Result {
        bool refunded = false; // false: the sale had been refunded already; nothing was written
        QString refundId;
        QDateTime refundedAt;
        std::optional<QString> reason;
    };

    // `units` may be null (no serialised pieces to put back).
    SaleRefundService(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units);

    // "refund_" + microseconds since the epoch + "_" + the sale id without its first 6
    // characters (nothing of it when it has 6 or fewer).
    static QString refundId(qint64 microsSinceEpoch, const QString &saleId);

    bool isRefunded(const QString &saleId) const;

    // Records the refund. With restock, each product line of a product that keeps count of its
    // stock goes back through the movement "refund_<sale id>_<product id>" (quantities of one
    // product summed; services and products unknown here left out). A piece that cannot be put
    // back stays as it is and the refund goes on. Throws (DatabaseError, InvalidDataError) when
    // the refund cannot be stored; nothing is written then.
    Result refund(const Request &request);

private:
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProductUnitRepository> m_units;
};
