#pragma once

#include "core/storage/database/ops_support.h"
#include "core/sync/sync_pass_request.h"
#include "features/devices/domain/product_unit.h"
#include "features/services/data/models/service_job_model.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class AppDatabase;
class ProductUnitRepository;

// Service jobs, local-first: every change is written to the job tables at once, the job's
// one queue row (QueueRowKey::entityInPlace) is written or set back to "pending" with it (the sync
// engine uploads the whole job as it stands when its turn comes), and an upload pass is
// asked for. Each operation's writes form one transaction. It never calls the server.
// Database failures reach the caller (DatabaseError and its kin).
class JobRepository {
public:
    // triggerSync asks for an upload pass; it must return at once. `units` sells the pieces
    // of phones tracked one by one at checkout (none: product lines take stock only).
    explicit JobRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync = {},
                           std::shared_ptr<ProductUnitRepository> units = {});

    // A new "open" job of the store (an id made here; the texts stored as given).
    JobModel createJob(const QString &storeId, const std::optional<QString> &customerName,
                       const std::optional<QString> &customerPhone, const std::optional<QString> &label);
    // The job with its lines and payments (stored order); none for an unknown id.
    std::optional<JobModel> getJob(const QString &jobId);
    // The store's jobs that are neither completed nor cancelled, newest first, read again
    // after every change of a job. The watch lives as a child of `parent`.
    OpsWatch<QList<JobModel>> watchActiveJobs(const QString &storeId, QObject *parent);

    // Replaces all the job's lines with `items` (in order), then touches the job.
    void saveItems(const QString &jobId, const QString &storeId, const QList<JobItemModel> &items);
    // Adds a cash payment of `amount` paid now, recomputes what was paid, touches the job.
    void addPayment(const QString &jobId, const QString &storeId, qint64 amount);
    // Sets the fixed discount (none keeps the amount; the type becomes "fixed" either way).
    void updateMeta(const QString &jobId, const QString &storeId, std::optional<qint64> discountAmount);
    // Writes the status as given, from any status, and touches the job.
    void setStatus(const QString &jobId, const QString &storeId, const QString &status);
    void cancelJob(const QString &jobId, const QString &storeId);

    // The store's active services (catalogue order), then its active products (stored
    // order, named by their own name, else the English catalogue name, else "Product").
    QList<JobCatalogOption> catalogOptions(const QString &storeId);
    // A product tracked piece by piece (one with pieces in stock) is put on a job one piece
    // at a time: its in-stock pieces that no open job of the store holds yet (perhaps none).
    // None for a product without pieces in stock: its lines take a quantity.
    std::optional<QList<ProductUnit>> unitChoices(const QString &storeId, const QString &productId);

    // Checkout: records the job as a sale of its store and completes it, all in one
    // transaction: the sale "pending_create" with one line per job line, the stock taken
    // for product lines (one "sale" movement per product), each piece a line names marked
    // sold with the sale as a till sale does (its line costs what the piece cost; a piece
    // that cannot be marked stays as it was and the sale goes on), the sale's queue row
    // "sync_<sale id>", and the job "completed" with the sale's id, re-queued. Then an
    // upload pass is asked for. Returns the job as read back; none for an unknown id. A job
    // already closed or already holding a sale is returned as it is, nothing written. The
    // pieces' passports take the job's customer (name and phone) as owner and `storeName`
    // as the selling store's name.
    std::optional<JobModel> completeJob(const QString &jobId, const QString &salespersonId,
                                        const QString &storeName = {});

    // The sale's upload payload, keys in this order: "storeId", "salespersonId",
    // "discountAmount", "discountType" (text or null) and, when the job has a customer
    // name, "customerName".
    static QString salePayloadJson(const JobModel &job, const QString &salespersonId, qint64 discountAmount);

private:
    JobModel hydrate(const LocalServiceJob &row);
    // The tail of every change: updated now, "pending_update", the queue row.
    void touch(const QString &jobId, const QString &storeId);
    void enqueueJobSync(const QString &jobId, const QString &storeId);
    void requestUpload();

    std::shared_ptr<AppDatabase> m_db;
    SyncPassRequest m_triggerSync;
    std::shared_ptr<ProductUnitRepository> m_units;
};
