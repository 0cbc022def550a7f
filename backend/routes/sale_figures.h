#pragma once

// How the stored records of a store read as money: a sale's lines with their totals, its
// subtotal and grand total (as the sales pull sends them), when it was made and what its
// goods cost; and the store's sales, refunds and expenses gathered for the report routes.
#include "sync_store.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace BackendSync {

// The sale's lines, each with "totalPrice" (quantity × unit price unless the device sent one)
// and "productName" (its "itemName" unless sent).
QJsonArray saleLines(const QJsonObject &sale);

// A time sent as ISO 8601 text or as epoch milliseconds; none for anything else.
std::optional<QDateTime> sentTime(const QJsonValue &value);

struct SaleFigures {
    QString id;
    QDateTime at; // when the sale was made ("recordedAt", else when it was stored)
    qint64 grandTotal = 0;
    qint64 cost = 0; // the goods at their cost: each line's own cost, else its product's
    QJsonArray lines;
    bool refunded = false;
};

struct Dated {
    QDateTime at;
    qint64 amount = 0;
};

// What a store's figures are computed from: its live sales (each with its refund mark), its
// refunds (a refund gives back the whole sale) and its expenses, times in UTC.
struct StoreBook {
    QList<SaleFigures> sales;
    QList<Dated> refunds;
    QList<Dated> expenses;
};
StoreBook readStoreBook(SyncStore &store, const QString &storeId);

// The live records of a kind in a store, in the order they were stored, with their times.
QList<SyncStore::PulledRecord> liveRecords(SyncStore &store, const QString &kind, const QString &storeId);

} // namespace BackendSync
