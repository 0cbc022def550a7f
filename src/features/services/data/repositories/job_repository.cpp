/*
 * Keeps service jobs in the local database and turns a finished job into a sale. Each change runs
 * in one transaction that writes the job tables and then the job's queue row, through touch() for
 * an edit and directly for a new or completed job. The upload request follows once the transaction
 * has returned, so a write that throws asks for no upload. Reads combine the job row with its
 * lines, its payments and the handsets, which are kept apart from the lines. Checkout reads the
 * job first, then writes sale, stock, handsets, queue rows and the closed job together.
 */
#include "features/services/data/repositories/job_repository.h"

#include "core/storage/database/app_database.h"
#include "core/storage/database/job_line_units.h"
#include "core/storage/database/job_service_ops.h"
#include "core/storage/database/sales_ops.h"
#include "core/storage/database/stock_ledger_ops.h"
#include "core/storage/database/sync_enqueue.h"
#include "core/utils/ordered_json.h"
#include "features/devices/data/product_unit_repository.h"

#include <QDebug>
#include <QJsonObject>
#include <QPair>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace {

const QString kJobEntity = QStringLiteral("job");
// These two texts go into the syncStatus of the job and sale rows, so rows already on a device
// hold this spelling.
const QString kPendingCreate = QStringLiteral("pending_create");
const QString kPendingUpdate = QStringLiteral("pending_update");

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Blank text counts as missing, but text that passes comes back untrimmed: "  " gives an empty
// string, while " Case" keeps its leading space.
QString nonBlank(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty() ? *text : QString();
}

} // namespace

// The upload trigger and the unit repository may be empty and are tested before use in
// requestUpload() and unitChoices(). The database is dereferenced without a test, so it must not
// be null.
JobRepository::JobRepository(std::shared_ptr<AppDatabase> db, SyncPassRequest triggerSync,
                             std::shared_ptr<ProductUnitRepository> units)
    : m_db(std::move(db)), m_triggerSync(std::move(triggerSync)), m_units(std::move(units))
{
}

// ---- reading ------------------------------------------------------------------------------

namespace {

// The job as stored, each line with the handset it names.
JobModel readJob(AppDatabase &db, const LocalServiceJob &row)
{
    JobModel job = JobModel::fromRows(row, db.jobService().getJobItems(row.id), db.jobService().getJobPayments(row.id));
    // The handsets come from their own lookup, keyed by line id, and are laid over the lines here.
    // A line without an entry keeps whatever fromRows() gave it.
    const QHash<QString, QString> units = JobLineUnits::ofJob(db, row.id);
    for (JobItemModel &item : job.items)
        if (units.contains(item.id))
            item.unitId = units.value(item.id);
    return job;
}

} // namespace

JobModel JobRepository::hydrate(const LocalServiceJob &row)
{
    return readJob(*m_db, row);
}

std::optional<JobModel> JobRepository::getJob(const QString &jobId)
{
    const std::optional<LocalServiceJob> row = m_db->jobService().getJob(jobId);
    if (!row)
        return std::nullopt;
    return hydrate(*row);
}

OpsWatch<QList<JobModel>> JobRepository::watchActiveJobs(const QString &storeId, QObject *parent)
{
    // The query captures the shared database pointer and a copy of the store id, not this
    // repository, so a watch can go on reading after the repository is gone. That is also why
    // readJob() is a free function.
    std::shared_ptr<AppDatabase> db = m_db;
    return OpsWatch<QList<JobModel>>(
        *m_db,
        {QStringLiteral("local_service_jobs"), QStringLiteral("local_service_job_items"),
         QStringLiteral("local_service_job_payments")},
        [db, storeId] {
            QList<JobModel> jobs;
            for (const LocalServiceJob &row : db->jobService().activeJobsForStore(storeId))
                jobs.append(readJob(*db, row));
            return jobs;
        },
        parent);
}

QList<JobCatalogOption> JobRepository::catalogOptions(const QString &storeId)
{
    QList<JobCatalogOption> options;
    // Services come first and carry no stock quantity (the last field stays empty); products below
    // carry theirs.
    for (const LocalService &service : m_db->jobService().getServicesForStore(storeId))
        options.append({QString::fromLatin1(JobItemModel::kService), service.id, service.name, service.price, {}});
    for (const LocalProduct &product : m_db->jobService().jobCatalogueProducts(storeId)) {
        QString name = nonBlank(product.customName);
        if (name.isEmpty())
            name = nonBlank(product.globalNameEn);
        if (name.isEmpty())
            name = QStringLiteral("Product");
        options.append(
            {QString::fromLatin1(JobItemModel::kProduct), product.id, name, product.sellingPrice, product.quantity});
    }
    return options;
}

std::optional<QList<ProductUnit>> JobRepository::unitChoices(const QString &storeId, const QString &productId)
{
    // None and an empty list mean different things to the caller: none means the line takes a
    // quantity, an empty list means the product is tracked by piece but each piece is already
    // held. With three pieces in stock and two held, one is returned; with all three held, the
    // list is empty.
    if (!m_units)
        return std::nullopt;
    const QList<ProductUnit> inStock = m_units->forProduct(productId, true);
    if (inStock.isEmpty())
        return std::nullopt;
    const QSet<QString> held = JobLineUnits::heldByOpenJobs(*m_db, storeId);
    QList<ProductUnit> free;
    for (const ProductUnit &unit : inStock)
        if (!held.contains(unit.id))
            free.append(unit);
    return free;
}

// ---- changing -----------------------------------------------------------------------------

JobModel JobRepository::createJob(const QString &storeId, const std::optional<QString> &customerName,
                                  const std::optional<QString> &customerPhone, const std::optional<QString> &label)
{
    const QString jobId = newId();
    const QDateTime now = m_db->clockNow();
    LocalServiceJobsCompanion job;
    // The id is fixed before the transaction because the row, the queue entry and the read-back
    // below must all name the same job.
    job.id = jobId;
    job.storeId = storeId;
    job.customerId = std::optional<QString>();
    job.customerName = customerName;
    job.customerPhone = customerPhone;
    job.label = label;
    job.status = QString::fromLatin1(JobModel::kOpen);
    job.syncStatus = kPendingCreate;
    job.createdAt = now;
    job.updatedAt = now;
    AppDatabase &db = *m_db;
    db.transaction([&] {
        db.jobService().upsertJob(job);
        // Queued directly and not through touch(), which would overwrite "pending_create" with
        // "pending_update".
        enqueueJobSync(jobId, storeId);
    });
    requestUpload();
    const std::optional<JobModel> created = getJob(jobId);
    // By now the transaction is over and the upload has been asked for, so this error does not
    // undo the new job.
    if (!created)
        throw DatabaseError(QStringLiteral("the new job %1 could not be read back").arg(jobId));
    return *created;
}

void JobRepository::saveItems(const QString &jobId, const QString &storeId, const QList<JobItemModel> &items)
{
    QList<LocalServiceJobItemsCompanion> rows;
    rows.reserve(items.size());
    QHash<QString, QString> units;
    for (const JobItemModel &item : items) {
        rows.append(item.toRow(jobId));
        // The line rows and the handset map are built before the transaction, which then holds
        // database writes only. A blank handset id is left out of the map, so such a line counts
        // as having no handset.
        if (item.unitId && !item.unitId->trimmed().isEmpty())
            units.insert(item.id, *item.unitId);
    }
    AppDatabase &db = *m_db;
    db.transaction([&] {
        // The lines are replaced before the handsets are written, since the handset map refers to
        // the new lines by id. A failure in either step undoes both, so lines and handsets cannot
        // drift apart.
        db.jobService().replaceJobItems(jobId, rows);
        JobLineUnits::write(db, jobId, units);
        touch(jobId, storeId);
    });
    requestUpload();
}

void JobRepository::addPayment(const QString &jobId, const QString &storeId, qint64 amount)
{
    LocalServiceJobPaymentsCompanion payment;
    payment.id = newId();
    payment.jobId = jobId;
    payment.amount = amount;
    payment.method = QStringLiteral("cash");
    payment.note = std::optional<QString>();
    payment.paidAt = m_db->clockNow();
    AppDatabase &db = *m_db;
    db.transaction([&] {
        db.jobService().insertJobPayment(payment);
        // Must follow the insert: the paid amount is worked out again from the stored payments,
        // and the new one has to be among them.
        db.jobService().recomputeJobAmountPaid(jobId);
        touch(jobId, storeId);
    });
    requestUpload();
}

void JobRepository::updateMeta(const QString &jobId, const QString &storeId, std::optional<qint64> discountAmount)
{
    LocalServiceJobsCompanion fields;
    // A companion field that is not assigned is left out of the update, which is how the stored
    // amount survives when no discount is given.
    if (discountAmount)
        fields.discountAmount = *discountAmount;
    fields.discountType = std::optional<QString>(QStringLiteral("fixed"));
    AppDatabase &db = *m_db;
    db.transaction([&] {
        db.jobService().updateJob(jobId, fields);
        touch(jobId, storeId);
    });
    requestUpload();
}

void JobRepository::setStatus(const QString &jobId, const QString &storeId, const QString &status)
{
    LocalServiceJobsCompanion fields;
    fields.status = status;
    AppDatabase &db = *m_db;
    db.transaction([&] {
        db.jobService().updateJob(jobId, fields);
        touch(jobId, storeId);
    });
    requestUpload();
}

void JobRepository::cancelJob(const QString &jobId, const QString &storeId)
{
    // Only the status, the update time and the sync state change; the job's lines and payments are
    // not touched here.
    setStatus(jobId, storeId, QString::fromLatin1(JobModel::kCancelled));
}

// Call it inside the caller's transaction, after the change itself, so that the change, its
// "pending_update" mark and its queue row are kept or lost together.
void JobRepository::touch(const QString &jobId, const QString &storeId)
{
    LocalServiceJobsCompanion fields;
    fields.updatedAt = m_db->clockNow();
    fields.syncStatus = kPendingUpdate;
    m_db->jobService().updateJob(jobId, fields);
    enqueueJobSync(jobId, storeId);
}

void JobRepository::enqueueJobSync(const QString &jobId, const QString &storeId)
{
    // One row per job: a later change sets the same row back to "pending"; its attempts,
    // creation time and retry time stay as they were.
    enqueueChange(*m_db,
                  {kJobEntity, QStringLiteral("upsert"), jobId,
                   OrderedJsonObject().add(QStringLiteral("storeId"), storeId).text(), QueueRowKey::entityInPlace});
}

void JobRepository::requestUpload()
{
    // Called after the transaction has ended, so that an upload pass starting at once can already
    // see the new rows.
    if (m_triggerSync)
        m_triggerSync();
}

// ---- checkout -----------------------------------------------------------------------------

QString JobRepository::salePayloadJson(const JobModel &job, const QString &salespersonId, qint64 discountAmount)
{
    // OrderedJsonObject keeps the keys in the order they are added, whereas a QJsonObject would
    // sort them. A missing discount type is written as null, but a missing or empty customer name
    // leaves its key out.
    OrderedJsonObject payload;
    payload.add(QStringLiteral("storeId"), job.storeId);
    payload.add(QStringLiteral("salespersonId"), salespersonId);
    payload.add(QStringLiteral("discountAmount"), double(discountAmount));
    payload.add(QStringLiteral("discountType"),
                job.discountType ? QJsonValue(*job.discountType) : QJsonValue(QJsonValue::Null));
    if (job.customerName && !job.customerName->isEmpty())
        payload.add(QStringLiteral("customerName"), *job.customerName);
    return payload.text();
}

std::optional<JobModel> JobRepository::completeJob(const QString &jobId, const QString &salespersonId,
                                                   const QString &storeName)
{
    const std::optional<JobModel> job = getJob(jobId);
    if (!job)
        return std::nullopt;
    // A job is checked out once: a closed job, or one that already holds its sale, stays.
    if (job->isClosed() || !job->saleId.value_or(QString()).isEmpty())
        return job;

    // The sale id, the clock reading and the totals are taken once, before the transaction, so
    // every row below agrees: the sale's recordedAt equals the job's updatedAt and completedAt.
    const QString saleId = newId();
    const QDateTime now = m_db->clockNow();
    const qint64 subtotal = job->itemsTotal();
    const qint64 grandTotal = job->total();
    // What the sale was let off: never more than its lines are worth.
    const qint64 discount = subtotal - grandTotal;

    AppDatabase &db = *m_db;
    db.transaction([&] {
        QList<LocalSaleItemsCompanion> lines;
        QList<QPair<QString, qint64>> sold;
        QStringList pieces;
        QSet<QString> lineIds;
        for (const JobItemModel &item : job->items) {
            const QString productId = item.productId.value_or(QString());
            // A line takes stock only if it is not a service and names a product. Other lines keep
            // a cost of 0 and are still recorded on the sale.
            const bool usesStock = !item.isService() && !productId.isEmpty();
            qint64 cost = 0;
            const QString unitId = item.unitId.value_or(QString()).trimmed();
            if (usesStock) {
                std::optional<ProductUnit> piece;
                if (!unitId.isEmpty() && m_units)
                    piece = m_units->byId(unitId);
                // A piece costs what the shop paid for it, as on a till sale.
                cost = piece ? piece->costPrice : db.sales().productCostPrice(productId);
                // One entry per job line: a product on two lines, with quantities 2 and 1, is
                // listed twice here.
                sold.append({productId, item.quantity});
                if (!unitId.isEmpty())
                    pieces.append(unitId);
            }
            // The line id is built from the catalogue entry sold; a line that names none uses its
            // own id instead.
            QString catalogueId = item.isService() ? item.storeServiceId.value_or(QString()) : productId;
            if (catalogueId.isEmpty())
                catalogueId = item.id;
            QString lineId = saleId + QLatin1Char('_') + catalogueId;
            // Sale line ids must differ within a sale. If product P is on two lines of sale S, the
            // first becomes S_P and the second falls back to S_ plus its own job line id.
            if (lineIds.contains(lineId))
                lineId = saleId + QLatin1Char('_') + item.id;
            lineIds.insert(lineId);

            LocalSaleItemsCompanion line;
            line.id = lineId;
            line.saleId = saleId;
            line.productId = item.isService() ? QString() : productId;
            line.productName = item.itemName;
            line.quantity = item.quantity;
            line.unitPrice = item.unitPrice;
            line.costPrice = cost;
            line.totalPrice = item.totalPrice;
            line.storeServiceId = item.storeServiceId;
            line.itemType = item.itemType;
            line.performedBy = item.performedBy;
            lines.append(line);
        }

        LocalSalesCompanion sale;
        sale.id = saleId;
        sale.storeId = job->storeId;
        // An empty salesperson id is stored as null, so the row does not point at a person with an
        // empty id.
        sale.salespersonId = salespersonId.isEmpty() ? std::optional<QString>() : std::optional<QString>(salespersonId);
        sale.subtotal = subtotal;
        sale.discountAmount = discount;
        sale.discountType = job->discountType;
        sale.grandTotal = grandTotal;
        sale.customerName = job->customerName;
        sale.syncStatus = kPendingCreate;
        sale.recordedAt = now;
        db.sales().recordLocalSale(lines, sale);

        if (!sold.isEmpty())
            db.stockLedger().decrementProductQuantities(job->storeId, sold, saleId);
        for (const QString &unitId : std::as_const(pieces)) {
            // Each piece under its own savepoint: one that cannot be marked sold stays as it
            // was; the sale goes on.
            try {
                db.transaction([&] {
                    m_units->recordSale(job->customerName, saleId, job->storeId, storeName, unitId, job->customerPhone);
                });
            } catch (const std::exception &e) {
                qWarning().noquote() << "[Jobs] unit" << unitId << "not marked sold:" << e.what();
            }
        }

        // Queued as its own change beside the job's entry, with the sale id as its subject and the
        // discount worked out above.
        enqueueChange(db, {QStringLiteral("sale"), QStringLiteral("create"), saleId,
                           salePayloadJson(*job, salespersonId, discount), QueueRowKey::change});

        LocalServiceJobsCompanion completed;
        // Written here and not through touch(), so that status, sale id and times go in with one
        // update. The stored sale id is also what makes a later checkout of this job return early.
        completed.status = QString::fromLatin1(JobModel::kCompleted);
        completed.saleId = std::optional<QString>(saleId);
        completed.syncStatus = kPendingUpdate;
        completed.updatedAt = now;
        completed.completedAt = std::optional<QDateTime>(now);
        db.jobService().updateJob(jobId, completed);
        enqueueJobSync(jobId, job->storeId);
    });
    requestUpload();
    // Read again, because the copy held above still shows the job as open and without a sale.
    return getJob(jobId);
}
