/*
 * Records the full refund of a sale in the local database and queues it for upload. refund settles
 * the time, reason and id first, builds the upload payload from them, and then does all its
 * writing in one transaction. Inserting the refund row comes first and acts as the gate: if it
 * reports false, stock, pieces, credits and queue are left alone.
 */
#include "features/sales/data/sale_refund_service.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <algorithm>
#include <chrono>

namespace {

const QString kRefund = QStringLiteral("refund");

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Quantities of the lines to put back, summed per product in the order of first appearance:
// products only (no services, no free-text lines), and only those that keep count of their
// stock, as the sale took them.
QList<QPair<QString, qint64>> stockToReturn(AppDatabase &db, const QList<LocalSaleItem> &items)
{
    QList<QPair<QString, qint64>> out;
    for (const LocalSaleItem &item : items) {
        // A quantity below 1 is skipped too, so a zero or negative line cannot take stock out
        // during a refund.
        if (item.itemType != QLatin1String("product") || item.productId.trimmed().isEmpty() || item.quantity < 1)
            continue;
        const auto product = db.stockLedger().getProduct(item.productId);
        if (!product || !product->tracksStock)
            continue;
        // Summing matters because the movement id is built from sale and product: two lines of one
        // product, 2 and 3 pieces, must become one movement of 5 instead of two under the same id.
        auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == item.productId; });
        if (it == out.end())
            out.append({item.productId, item.quantity});
        else
            it->second += item.quantity;
    }
    return out;
}

QString payloadOf(const SaleRefundService::Request &r, const std::optional<QString> &reason, const QDateTime &at)
{
    // The reason is sent as an explicit null when there is none, so the key is present either way.
    const QJsonObject payload{
        {QStringLiteral("storeId"), r.storeId},
        {QStringLiteral("saleId"), r.sale.id},
        {QStringLiteral("reason"), reason ? QJsonValue(*reason) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("restock"), r.restock},
        // The local time, without a zone.
        {QStringLiteral("refundedAt"), at.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))},
    };
    return QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

} // namespace

SaleRefundService::SaleRefundService(std::shared_ptr<AppDatabase> db, std::shared_ptr<ProductUnitRepository> units)
    : m_db(std::move(db)), m_units(std::move(units))
{
}

QString SaleRefundService::refundId(qint64 microsSinceEpoch, const QString &saleId)
{
    // For example, 5000 microseconds and the sale id "abcdef123" give "refund_5000_123".
    return QStringLiteral("refund_") + QString::number(microsSinceEpoch) + QLatin1Char('_') + saleId.mid(6);
}

bool SaleRefundService::isRefunded(const QString &saleId) const
{
    return m_db->sales().isSaleRefunded(saleId);
}

SaleRefundService::Result SaleRefundService::refund(const Request &request)
{
    // A given time has millisecond precision, so its microseconds end in 000; the clock is read
    // only when no valid time was passed.
    const qint64 micros = request.refundedAt.isValid() ? request.refundedAt.toMSecsSinceEpoch() * 1000 : nowMicros();
    // Derived from the same micros as the id, so id, refund row, stock movements and payload share
    // one moment: 1234567 microseconds become 1234 milliseconds.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    std::optional<QString> reason;
    if (request.reason && !request.reason->trimmed().isEmpty())
        reason = request.reason->trimmed();
    const QString id = refundId(micros, request.sale.id);
    const QString saleId = request.sale.id;
    const QString storeId = request.storeId;

    const QueuedChange queued{
        kRefund, QStringLiteral("create"), id, payloadOf(request, reason, at), QueueRowKey::change, at};

    AppDatabase &db = *m_db;
    const bool written = db.transaction([&] {
        // The insert itself decides whether the sale can still be refunded, so callers need not
        // ask isRefunded first.
        if (!db.sales().insertSaleRefund(request.sale.grandTotal, id, reason, at, request.restock, saleId, storeId))
            return false;
        if (request.restock) {
            for (const auto &[productId, quantity] : stockToReturn(db, db.sales().getSaleItems(saleId)))
                db.stockLedger().recordStockMovement(quantity, QStringLiteral("refund_%1_%2").arg(saleId, productId),
                                                     productId, kRefund, saleId, storeId, at);
            if (m_units) {
                // A piece that cannot be put back stays sold; the refund goes on.
                try {
                    // An exception caught here does not reach the outer transaction, which would
                    // otherwise abandon the whole refund over one piece.
                    db.transaction([&] { m_units->restoreSoldUnits(at, saleId, storeId, request.storeName); });
                } catch (const std::exception &e) {
                    qWarning().noquote() << "[Refund] pieces of sale" << saleId << "not put back:" << e.what();
                }
            }
        }
        // Runs with or without restock: credits depend on the money, not on the goods coming back.
        db.sales().reverseCreditsForSale(saleId);
        // Queued inside the same transaction, so a refund that is not stored leaves no upload
        // behind.
        enqueueChange(db, queued);
        return true;
    });
    // When nothing was written the id is empty, though the time and the trimmed reason are still
    // filled in; callers should test the flag.
    return Result{written, written ? id : QString(), at, reason};
}
