#pragma once

// The merge operations of the store pull for the sales, the service jobs and the products'
// links, beside MergeOps (merge_ops_catalogue.cpp, merge_ops_sales.cpp, merge_ops_services.cpp):
// what the pulls read of the local rows a page of server rows may land on, found by index for
// the ids of that page only, and the guarded writes of pulled sales and jobs. A local row
// waiting for upload is never written over here, whatever the pull decided. Kept out of the
// operations' header so that the many files that include it do not depend on this.

#include "core/storage/database/merge_ops.h"
#include "core/storage/database/pulled_refunds.h"
#include "core/storage/database/tables.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

class AppDatabase;

namespace PulledProducts {

// The store's products that pulled rows of the server ids `keys` may stand for: those whose id
// is one of them (a row pulled before, or one made here under the same id) and those whose
// trimmed remote id is one of them, in the order they were stored. Read by index.
QList<MergeOps::ProductLink> links(AppDatabase &db, const QString &storeId, const QList<QString> &keys);

// The local product that stands for each of the server ids `keys` among the store's active
// products the server knows (not "pending_create"): the one whose trimmed remote id is that id,
// else the one under that id without a remote id. Where several do, the one updated first (then
// stored first). Read by index.
QHash<QString, QString> localIds(AppDatabase &db, const QString &storeId, const QList<QString> &keys);

// A product waiting for upload that a pulled row stands for learns the server's id, and nothing
// else: its own edits go up with its upload.
void learnServerId(AppDatabase &db, const QString &localId, const QString &serverId);

// Deletes a "synced" copy of a server product that another local row stands for, with the
// product uploads queued for it; a copy whose change waits for upload stays. Whether it went.
bool dropCopy(AppDatabase &db, const QString &id);

} // namespace PulledProducts

namespace PulledSales {

// A local sale as the sales pull links it to the server's rows.
struct Link {
    QString id;
    std::optional<QString> remoteId;
    QString syncStatus;
    QDateTime recordedAt;
};

// The store's sales that pulled rows may land on: those whose id is one of `keys` (server ids,
// and the device ids the rows say they were uploaded from) and those whose trimmed remote id is
// one of them, newest recorded first (then the later stored first). Read by index.
QList<Link> links(AppDatabase &db, const QString &storeId, const QList<QString> &keys);

// The cost price of each of the store's active products among `productIds` (the fallback of a
// pulled line that carries none).
QHash<QString, qint64> productCosts(AppDatabase &db, const QString &storeId, const QList<QString> &productIds);

// Whether the sale has lines here.
bool hasLines(AppDatabase &db, const QString &saleId);

// One pulled sale as it lands on its local row.
struct Write {
    QString localId;
    bool isNew = false;                          // no local row held it when the page was merged
    LocalSalesCompanion row;                     // the server's columns (no id)
    QList<LocalSaleItemsCompanion> lines;        // its lines, when the local row has none
    std::optional<PulledRefunds::Refund> refund; // its refund made elsewhere
};

// The ids among `ids` that a local sale already has, in any store.
QSet<QString> heldIds(AppDatabase &db, const QList<QString> &ids);

// The sales among `ids` that wait for upload: made here and not yet accepted by the server
// ("pending_create"), or with a sale upload still queued.
QSet<QString> waitingForUpload(AppDatabase &db, const QList<QString> &ids);

// Writes each pulled sale "synced" onto its local row (a new one is inserted whole, a held one
// takes the server's columns), its lines and its refund, in one transaction (joining the
// caller's). A sale whose local row waits for upload is left alone, its lines and refund too.
// Returns the sales written.
int write(AppDatabase &db, const QList<Write> &sales);

// Deletes the local copies `ids` of server sales that another local row stands for, with their
// lines; a copy waiting for upload stays. Returns the sales deleted.
int dropCopies(AppDatabase &db, const QList<QString> &ids);

} // namespace PulledSales

namespace PulledJobs {

// One pulled service job with its lines and payments.
struct Write {
    LocalServiceJobsCompanion job; // under the server's id
    QList<LocalServiceJobItemsCompanion> lines;
    // Line id -> the handset the line takes (JobLineUnits), for the lines that name one.
    QHash<QString, QString> lineUnits;
    QList<LocalServiceJobPaymentsCompanion> payments;
};

// Writes a job the device does not hold yet, "synced", whole with its lines and payments (a
// payment already held is kept as it is), under its own savepoint: a job the database refuses
// is logged and left out. A job the device holds (its own copy, whose changes may wait for
// upload) is never written over. Whether it was written.
bool write(AppDatabase &db, const Write &job);

} // namespace PulledJobs
