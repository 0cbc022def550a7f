#pragma once

// Refunds made on another device, as the sales pull finds them on the sales it brings: written
// "synced" (they are on the server already), so that a sale refunded anywhere shows as refunded
// and leaves the figures here too. Kept out of the operations' header so that the many files
// that include it do not depend on this.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class AppDatabase;

namespace PulledRefunds {

// The full refund of one sale.
struct Refund {
    QString id;     // the server's id of the refund (also kept as its remote id)
    QString saleId; // the local sale it gives back
    QString storeId;
    qint64 amount = 0;
    QDateTime refundedAt; // invalid: now
    std::optional<QString> reason;
};

// Records each refund unless its sale already has a full refund here (this device's own, sent or
// not, or an earlier pull's). Stock and credits are not touched: the other pulls bring them.
// Joins the caller's transaction. Returns the refunds written.
int record(AppDatabase &db, const QList<Refund> &refunds);

} // namespace PulledRefunds
